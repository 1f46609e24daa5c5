function Test: Variant;
begin
  Result := True xor True;
end;
