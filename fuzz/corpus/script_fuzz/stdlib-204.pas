function Test: Variant;
var i: Integer;
begin
  Inc(i);
  Inc(i, 10);
  Dec(i, 3);
  Dec(i);
  Result := i;
end;
