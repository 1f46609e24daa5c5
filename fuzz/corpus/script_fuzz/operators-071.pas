function Test: Variant;
begin
  Result := 7 mod -2;
end;
