function Test: Variant;
begin
  Result := 1.5E3 + 2e-1;
end;
