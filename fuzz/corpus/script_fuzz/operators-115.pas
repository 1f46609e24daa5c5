function Test: Variant;
begin
  Result := 'abc' <> 10;
end;
