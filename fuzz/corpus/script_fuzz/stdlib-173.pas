function Test: Variant;
begin
  Result := IntToStr(-42);
end;
