function Test: Variant;
var a, b: Variant;
begin
  a := True; b := 3;
  Result := a and b;
end;
