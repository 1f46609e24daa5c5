function Test: Variant;
begin
  Result := Copy('abcdef', 5, 10);
end;
