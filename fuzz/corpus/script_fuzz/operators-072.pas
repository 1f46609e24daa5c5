function Test: Variant;
begin
  Result := 7 / 2;
end;
