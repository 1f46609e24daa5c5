function Test: Variant;
begin
  Result := StrToDate('2012-03-04') = EncodeDate(2012, 3, 4);
end;
