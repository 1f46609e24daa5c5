function Test: Variant;
begin
  Result := 9223372036854775807 + 1;
end;
