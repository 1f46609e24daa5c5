function Test: Variant;
begin
  if True Result := 1;
end;
