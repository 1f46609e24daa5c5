function Test: Variant;
var i, n, count: Integer;
begin
  n := 3;
  for i := 1 to n do begin
    n := n + 1;
    count := count + 1;
  end;
  Result := count;
end;
