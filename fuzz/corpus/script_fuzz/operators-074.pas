function Test: Variant;
begin
  Result := 1 + 0.5;
end;
