function Test: Variant;
begin
  Result := StrToInt(' 17') + 1;
end;
