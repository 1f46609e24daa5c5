function Test: Variant;
begin
  Result := Kwota + 1;
end;
