function Test: Variant;
begin
  Result := 5 xor 3;
end;
