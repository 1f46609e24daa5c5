function Test: Variant;
var a, b: Integer;
begin
  a := 3; b := 4;
  Result := 4 in [a, b];
end;
