function Test: Variant;
begin
  Result := 'abc' + 'def';
end;
