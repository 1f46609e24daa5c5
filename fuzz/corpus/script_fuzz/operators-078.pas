function Test: Variant;
var z: Integer;
begin
  Result := 5 mod z;
end;
