function Test: Variant;
begin
  Result := Boolean(1) and not Boolean(0);
end;
