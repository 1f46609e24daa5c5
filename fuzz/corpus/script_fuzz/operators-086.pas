function Test: Variant;
begin
  Result := 2 < 2.5;
end;
