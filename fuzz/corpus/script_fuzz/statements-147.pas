function Test: Variant;
var i: Integer; s: String;
begin
  for i := 5 downto 1 do s := s + IntToStr(i);
  Result := s;
end;
