function Test: Variant;
begin
  Result := SameText('Abc', 'aBC') and (CompareStr('a', 'b') < 0) and (CompareText('B', 'a') > 0);
end;
