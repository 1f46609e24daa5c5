function Test: Variant;
begin
  Result := Abs(-3) + Abs(-1.5);
end;
