function Test: Variant;
begin
  Result := AnsiUpperCase('zażółć') + AnsiLowerCase('GĘŚLĄ');
end;
