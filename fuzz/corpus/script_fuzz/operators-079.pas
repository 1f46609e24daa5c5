function Test: Variant;
var z: Double;
begin
  Result := 1 / z;
end;
