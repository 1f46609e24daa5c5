function Test: Variant;
begin
  Result := 2 + 3 * 4;
end;
