function Test: Variant;
begin
  Result := FloatToStr(1234.5);
end;
