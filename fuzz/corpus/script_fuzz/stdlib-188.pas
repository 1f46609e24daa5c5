function Test: Variant;
begin
  Result := Min(3, 7) * 10 + Max(3, 7);
end;
