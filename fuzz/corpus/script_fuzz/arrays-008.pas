function Sum(const A: array of Integer): Integer;
var i: Integer;
begin
  for i := Low(A) to High(A) do Result := Result + A[i];
end;
function Test: Variant;
var s: array[1..3] of Integer;
begin
  s[1] := 1; s[2] := 2; s[3] := 3;
  Result := Sum(s) * 100 + Sum([10, 20]);
end;
