function Test: Variant;
begin
  Result := String(12) + String(1.5);
end;
