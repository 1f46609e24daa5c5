function Test: Variant;
var a: Variant;
begin
  a := [4, 5, 6];
  Result := IntToStr(Length(a)) + IntToStr(Low(a)) + IntToStr(High(a)) + IntToStr(a[1]);
end;
