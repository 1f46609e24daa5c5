@maxsteps 1000
function Test: Variant;
var i, n: Integer;
begin
  for i := 1 to 2000 do n := n + 1;
end;
