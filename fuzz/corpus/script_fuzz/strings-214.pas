function Test: Variant;
var s: String;
begin
  s := 'abc';
  Result := s[0];
end;
