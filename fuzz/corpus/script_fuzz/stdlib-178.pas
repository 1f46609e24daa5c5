function Test: Variant;
begin
  Result := FloatToStr(3.0);
end;
