function Test: Variant;
begin
  Result := Sqr(3) + Sqrt(16);
end;
