function Test: Variant;
begin
  Result := Power(2, 10);
end;
