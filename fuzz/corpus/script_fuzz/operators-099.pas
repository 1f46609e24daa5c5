function Test: Variant;
var a, b: Variant;
begin
  a := 6; b := 3;
  Result := a and b;
end;
