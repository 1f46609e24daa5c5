function Test: Variant;
const Base = 100;
type TPair = array[1..2] of Integer;
var p: TPair;
begin
  p[1] := Base;
  p[2] := Base div 4;
  Result := p[1] + p[2];
end;
