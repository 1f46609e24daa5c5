function Test: Variant;
begin
  Result := UpperCase('abcąę') + LowerCase('ABCĄĘ');
end;
