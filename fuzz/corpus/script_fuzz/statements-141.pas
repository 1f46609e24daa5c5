function Test: Variant;
var x: Integer;
begin
  x := 5;
  if x > 3 then Result := 'big' else Result := 'small';
end;
