function Test: Variant;
var a: array[5..7] of Integer; i, s: Integer;
begin
  for i := 5 to 7 do a[i] := i * i;
  for i := Low(a) to High(a) do s := s + a[i];
  Result := s;
end;
