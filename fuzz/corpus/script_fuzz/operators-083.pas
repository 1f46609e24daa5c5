function Test: Variant;
begin
  Result := not False and False;
end;
