function Test: Variant;
var i: Integer; s: String;
begin
  i := 0;
  while True do begin
    i := i + 1;
    if i = 2 then Continue;
    if i > 4 then Break;
    s := s + IntToStr(i);
  end;
  i := 0;
  repeat
    i := i + 1;
    if i = 2 then Continue;
    s := s + IntToStr(i * 10);
  until i >= 3;
  Result := s;
end;
