var G: Integer;
procedure SetTo(var v: Integer; n: Integer);
begin
  v := n;
end;
function Test: Variant;
var a: array[1..2] of Integer;
begin
  SetTo(G, 7);
  SetTo(a[2], 8);
  Result := G * 10 + a[2];
end;
