function Test: Variant;
begin
  Result := 'ABC' = 'abc';
end;
