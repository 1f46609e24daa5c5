function Test: Variant;
begin
  Result := DateToStr(EncodeDate(2012, 3, 4));
end;
