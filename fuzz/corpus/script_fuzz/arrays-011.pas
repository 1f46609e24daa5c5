procedure Bump(var A: array of Integer);
var i: Integer;
begin
  for i := Low(A) to High(A) do A[i] := A[i] * 10;
  A[0] := 7;
end;
function Test: Variant;
var s: array[1..3] of Integer; m: array[1..2, 1..3] of Integer;
begin
  s[1] := 1; s[2] := 2; s[3] := 3;
  Bump(s);
  m[2, 1] := 4; m[2, 2] := 5; m[2, 3] := 6;
  Bump(m[2]);
  Result := IntToStr(Low(s)) + ':' + IntToStr(s[1]) + ',' + IntToStr(s[2]) + ',' + IntToStr(s[3]) + ' ' +
            IntToStr(Low(m[2])) + ':' + IntToStr(m[2, 1]) + ',' + IntToStr(m[2, 2]) + ',' + IntToStr(m[2, 3]);
end;
