function Test: Variant;
begin
  Result := Odd(3) and not Odd(4);
end;
