function Test: Variant;
var s: String; i: Integer;
begin
  s := 'x';
  for i := 1 to 30 do s := s + s;
  Result := Length(s);
end;
