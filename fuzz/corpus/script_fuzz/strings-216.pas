function Test: Variant;
var s: String;
begin
  s := 'Łódź';
  Result := s[2] + IntToStr(Length(s));
end;
