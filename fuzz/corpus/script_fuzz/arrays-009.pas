function Items(const A: array of Integer): String;
begin
  Result := IntToStr(Low(A)) + '..' + IntToStr(High(A)) + ':' + IntToStr(A[0]) + ',' + IntToStr(A[1]);
end;
function Test: Variant;
var s: array[1..3] of Integer;
begin
  s[1] := 11; s[2] := 22; s[3] := 33;
  Result := Items(s) + ' ' + Items([5, 6]);
end;
