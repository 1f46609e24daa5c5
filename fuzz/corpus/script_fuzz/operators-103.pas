function Test: Variant;
begin
  Result := 'x' + 1;
end;
