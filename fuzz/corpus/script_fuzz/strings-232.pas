function Test: Variant;
begin
  Result := Chr(Ord('A') + 2) + Chr(261);
end;
