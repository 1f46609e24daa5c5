function Test: Variant;
begin
  Result := Copy('abcdef', 2, 3);
end;
