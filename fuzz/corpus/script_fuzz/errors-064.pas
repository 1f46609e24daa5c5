@maxsteps 2000000
function Test: Variant;
var a, b: array of Integer; n: Integer;
begin
  while True do begin
    n := n + 1;
    SetLength(a, n);
    b := a;
    a[0] := n;
  end;
end;
