function Test: Variant;
var m: array[1..3, 1..3] of Integer; i, j, s: Integer;
begin
  for i := 1 to 3 do
    for j := 1 to 3 do
      m[i, j] := i * 10 + j;
  s := m[2, 3] + m[3][1];
  Result := s;
end;
