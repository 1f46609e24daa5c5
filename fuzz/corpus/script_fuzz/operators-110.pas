function Test: Variant;
begin
  Result := -(1.25);
end;
