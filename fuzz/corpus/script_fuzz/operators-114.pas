function Test: Variant;
begin
  Result := '10' = 10;
end;
