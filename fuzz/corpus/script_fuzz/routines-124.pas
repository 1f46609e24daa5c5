procedure Change(n: Integer);
begin
  n := 99;
end;
function Test: Variant;
var x: Integer;
begin
  x := 1;
  Change(x);
  Result := x;
end;
