function Test: Variant;
begin
  Result := StringOfChar('-', 5);
end;
