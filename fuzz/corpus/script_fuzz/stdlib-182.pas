function Test: Variant;
begin
  Result := FormatFloat('#,##0.00', 1234567.891);
end;
