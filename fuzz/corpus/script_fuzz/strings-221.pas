function Test: Variant;
begin
  Result := Copy('abcdef', 0, 3);
end;
