function Test: Variant;
begin
  Result := IntToStr(Pos('c', 'abcabc')) + IntToStr(Pos('x', 'abc')) + IntToStr(Pos('', 'abc'));
end;
