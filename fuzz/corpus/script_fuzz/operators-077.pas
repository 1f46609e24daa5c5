function Test: Variant;
begin
  Result := 1 div 0;
end;
