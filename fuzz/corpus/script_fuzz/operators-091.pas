function Test: Variant;
begin
  Result := 12 or 3;
end;
