function Test: Variant;
begin
  Result := 1 ? 2;
end;
