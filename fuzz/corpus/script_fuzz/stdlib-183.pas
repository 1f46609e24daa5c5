function Test: Variant;
begin
  Result := FormatFloat('0.00', 0.125);
end;
