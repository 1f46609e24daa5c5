function Test: Variant;
var y, m, d: Integer;
begin
  DecodeDate(EncodeDate(2024, 12, 31), y, m, d);
  Result := y * 10000 + m * 100 + d;
end;
