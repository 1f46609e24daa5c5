function Test: Variant;
begin
  Result := (1 < 2) and (3 > 2);
end;
