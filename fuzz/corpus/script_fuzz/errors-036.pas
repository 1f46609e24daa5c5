function Test: Variant;
begin
  Result := 12abc;
end;
