const T: array[1..2, 1..2] of Integer = ((1, 2), (3, 4));
function Test: Variant;
begin
  Result := T[2, 1] * 10 + T[1, 2];
end;
