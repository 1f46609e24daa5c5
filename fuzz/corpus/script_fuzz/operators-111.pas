function Test: Variant;
var v: Variant;
begin
  Result := v + 5;
end;
