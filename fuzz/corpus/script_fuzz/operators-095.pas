function Test: Variant;
begin
  Result := (1 shl 4) + (256 shr 2);
end;
