function Test: Variant;
begin
  Result := not 5;
end;
