function Test: Variant;
begin
  Result := Pos('b', 'abcabc', 3);
end;
