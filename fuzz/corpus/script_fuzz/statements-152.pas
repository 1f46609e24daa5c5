function Test: Variant;
var n: Integer;
begin
  repeat
    n := n + 1;
  until True;
  Result := n;
end;
