function Test: Variant;
begin
  Result := 1;
