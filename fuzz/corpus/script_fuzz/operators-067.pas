function Test: Variant;
begin
  Result := -2 * 3;
end;
