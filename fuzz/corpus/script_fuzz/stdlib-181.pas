function Test: Variant;
begin
  Result := StrToFloatDef('abc', 1.5);
end;
