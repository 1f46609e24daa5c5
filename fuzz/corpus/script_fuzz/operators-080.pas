function Test: Variant;
var x: Double;
begin
  x := 7.5;
  Result := x div 2;
end;
