function Test: Variant;
var s: String;
begin
  s := 'Kalvor';
  Result := s[1] + s[6];
end;
