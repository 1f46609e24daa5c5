function Test: Variant;
begin { no end
  Result := 1;
end;
