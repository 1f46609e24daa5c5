function Test: Variant;
begin
  Result := Copy('zażółć', 3, 3);
end;
