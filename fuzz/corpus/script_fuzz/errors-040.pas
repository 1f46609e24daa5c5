function Test: Variant;
begin
  with Report do Result := 1;
end;
