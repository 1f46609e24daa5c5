function Test: Variant;
var i: Integer; s: String;
begin
  for i := 1 to 6 do begin
    if i mod 2 = 0 then Continue;
    s := s + IntToStr(i);
  end;
  Result := s;
end;
