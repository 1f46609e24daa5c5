function Test: Variant;
var i: Integer; s: String;
begin
  for i := 1 to 5 do s := s + IntToStr(i) + ';';
  Result := s;
end;
