function Test: Variant;
var a: array of Integer; i: Integer;
begin
  SetLength(a, 4);
  for i := 0 to High(a) do a[i] := i * 2;
  SetLength(a, 2);
  Result := Length(a) * 100 + a[1];
end;
