function Test: Variant;
var v: Variant;
begin
  v := Null;
  Result := v * 2;
end;
