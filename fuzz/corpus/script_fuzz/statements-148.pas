function Test: Variant;
var i, n: Integer;
begin
  for i := 5 to 4 do n := n + 1;
  for i := 1 downto 2 do n := n + 1;
  Result := n;
end;
