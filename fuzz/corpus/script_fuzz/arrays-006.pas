function Test: Variant;
var m: array[0..1, 0..2] of Integer; row: Variant;
begin
  m[1, 2] := 7;
  row := m[1];
  m[1, 2] := 8;
  Result := IntToStr(row[2]) + IntToStr(m[1, 2]) + IntToStr(Length(row));
end;
