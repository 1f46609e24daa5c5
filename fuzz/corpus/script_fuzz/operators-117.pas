function Test: Variant;
var i: Integer;
begin
  i := 5 / 2;
  Result := i;
end;
