function Test: Variant;
var s: String;
begin
  s := 2.5;
  Result := s;
end;
