function Test: Variant;
begin
  Result := Char(66);
end;
