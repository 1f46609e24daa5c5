function Test: Variant;
var a, b: array[1..2] of Integer;
begin
  a[1] := 1;
  b := a;
  b[1] := 2;
  Result := a[1] * 10 + b[1];
end;
