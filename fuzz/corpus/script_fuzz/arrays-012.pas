procedure Grow(var A: array of Integer);
begin
  SetLength(A, 4);
  A[3] := 9;
end;
function Test: Variant;
var s: array[1..2] of Integer;
begin
  Grow(s);
  Result := IntToStr(Low(s)) + '..' + IntToStr(High(s)) + ':' + IntToStr(s[4]);
end;
