function Test: Variant;
begin
  Result := Max(2, 2.5);
end;
