function Test: Variant;
begin
  Result := EncodeDate(2012, 2, 29) - EncodeDate(2012, 1, 1);
end;
