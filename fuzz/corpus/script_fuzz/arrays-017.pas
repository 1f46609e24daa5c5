procedure Fill(var a: array of Integer; v: Integer);
var i: Integer;
begin
  for i := Low(a) to High(a) do a[i] := v;
end;
function Test: Variant;
var a: array[1..3] of Integer;
begin
  Fill(a, 9);
  Result := a[1] + a[3];
end;
