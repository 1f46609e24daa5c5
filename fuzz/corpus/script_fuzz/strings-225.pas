function Test: Variant;
begin
  Result := Pos('ć', 'źdźbło ćma');
end;
