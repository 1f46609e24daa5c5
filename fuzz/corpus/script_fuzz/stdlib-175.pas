function Test: Variant;
begin
  Result := StrToInt('12a');
end;
