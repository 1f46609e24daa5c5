function Test: Variant;
begin
  Result := True or False and False;
end;
