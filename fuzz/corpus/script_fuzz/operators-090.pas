function Test: Variant;
begin
  Result := 12 and 10;
end;
