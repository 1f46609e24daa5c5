function Test: Variant;
var s: String;
begin
  Result := s.Length;
end;
