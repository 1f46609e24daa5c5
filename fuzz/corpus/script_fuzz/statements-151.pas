function Test: Variant;
var n, steps: Integer;
begin
  n := 27;
  while n <> 1 do begin
    if n mod 2 = 0 then n := n div 2 else n := 3 * n + 1;
    steps := steps + 1;
  end;
  Result := steps;
end;
