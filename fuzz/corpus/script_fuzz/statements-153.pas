function Test: Variant;
var i, j: Integer; s: String;
begin
  for i := 1 to 3 do begin
    for j := 1 to 3 do begin
      if j = 2 then Break;
      s := s + IntToStr(i) + IntToStr(j) + ' ';
    end;
    s := s + '| ';
  end;
  Result := s;
end;
