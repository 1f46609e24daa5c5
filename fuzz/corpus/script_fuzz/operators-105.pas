function Test: Variant;
var n: Integer; b: Boolean;
begin
  n := 4;
  b := n in [1, 2, 3];
  Result := b;
end;
