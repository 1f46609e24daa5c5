function Test: Variant;
var s: String;
begin
  s := 'abcdef';
  Delete(s, 2, 2);
  Insert('XY', s, 3);
  Result := s;
end;
