function Test: Variant;
begin
  Result := K[3];
end;
