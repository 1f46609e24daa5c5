function Test: Variant;
var a: array[1..3] of Integer;
begin
  Inc(a[2], 5);
  Inc(a[2]);
  Result := a[2];
end;
