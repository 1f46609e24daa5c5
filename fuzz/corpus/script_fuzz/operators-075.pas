function Test: Variant;
begin
  Result := 2147483647 + 1;
end;
