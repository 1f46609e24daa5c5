function Test: Variant;
begin
  Result := Trunc(-2.7) * 10 + Trunc(2.7);
end;
