function Test: Variant;
var a: array[1..2] of Integer;
begin
  a[1] := '12';
  Result := a[1] + 1;
end;
