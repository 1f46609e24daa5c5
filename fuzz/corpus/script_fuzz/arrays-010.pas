function Third(A: array of Integer): Integer;
begin
  Result := A[3];
end;
function Test: Variant;
var s: array[1..3] of Integer;
begin
  Result := Third(s);
end;
