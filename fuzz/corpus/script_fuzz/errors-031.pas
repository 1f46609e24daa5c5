function Test: Variant;
begin
  Result := 'abc;
end;
