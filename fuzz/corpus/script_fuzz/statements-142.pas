function Test: Variant;
begin
  Result := 0;
  if True then
    if False then Result := 1
    else Result := 2;
end;
