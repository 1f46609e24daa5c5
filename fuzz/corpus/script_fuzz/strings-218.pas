function Test: Variant;
var s: String;
begin
  s := 'zolw';
  s[2] := 'ó';
  s[4] := 'ł';
  Result := s;
end;
