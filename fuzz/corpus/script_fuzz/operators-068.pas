function Test: Variant;
begin
  Result := 7 div 2;
end;
