function Test: Variant;
var s, t: String;
begin
  s := 'abc';
  t := s;
  s[2] := 'X';
  Result := s + ' ' + t;
end;
