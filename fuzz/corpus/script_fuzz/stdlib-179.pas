function Test: Variant;
begin
  Result := StrToFloat('2,25') * 2;
end;
