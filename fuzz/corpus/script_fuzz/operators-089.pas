function Test: Variant;
begin
  Result := 3 <> 4;
end;
