function Test: Variant;
begin
  Result := 2 = 2.0;
end;
