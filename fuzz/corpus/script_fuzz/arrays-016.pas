procedure Clear(a: array of Integer);
begin
  a[0] := 0;
end;
function Test: Variant;
var a: array of Integer;
begin
  SetLength(a, 1);
  a[0] := 5;
  Clear(a);
  Result := a[0];
end;
