function Test: Variant;
begin
  Result := True + 1;
end;
