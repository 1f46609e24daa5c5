type TRow = array[1..2] of Integer;
var R: TRow;
function Test: Variant;
begin
  R[2] := 3;
  Result := R[2];
end;
