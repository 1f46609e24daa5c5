function Test: Variant;
begin
  Result := StrToIntDef('x', -1) + StrToIntDef('5', 0);
end;
