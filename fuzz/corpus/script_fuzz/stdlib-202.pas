function Test: Variant;
begin
  Result := IntToHex(255, 4);
end;
