procedure Clear(A: array of Integer);
begin
  A[0] := 0;
end;
function Test: Variant;
var s: array[5..6] of Integer;
begin
  s[5] := 1; s[6] := 2;
  Clear(s);
  Result := IntToStr(Low(s)) + ':' + IntToStr(s[5]) + ',' + IntToStr(s[6]);
end;
