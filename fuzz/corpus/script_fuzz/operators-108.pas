function Test: Variant;
begin
  Result := $FF + $10;
end;
