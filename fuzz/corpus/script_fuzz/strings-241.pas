@maxsteps 100000
function Test: Variant;
var s: String; i, n: Integer;
begin
  s := StringOfChar('ą', 20000) + 'x';
  for i := 1 to Length(s) do
    if s[i] = 'ą' then n := n + 1;
  Result := n;
end;
