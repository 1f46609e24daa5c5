function Test: Variant;
var x: Integer;
begin
  Result := x[1];
end;
