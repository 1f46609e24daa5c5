function Test: Variant;
begin
  Result := Int(-2.75) + Frac(-2.75) * 100;
end;
