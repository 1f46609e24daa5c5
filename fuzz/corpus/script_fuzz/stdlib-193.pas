function Test: Variant;
begin
  Result := EncodeDate(2011, 2, 29);
end;
