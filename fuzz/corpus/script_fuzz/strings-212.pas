function Test: Variant;
begin
  Result := 'x'#$41;
end;
