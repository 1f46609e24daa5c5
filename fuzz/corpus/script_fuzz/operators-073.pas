function Test: Variant;
begin
  Result := 6 / 3;
end;
