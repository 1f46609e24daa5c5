function Test: Variant;
begin
  Result := Copy('abcdef', 4);
end;
