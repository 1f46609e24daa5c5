function F(n: Integer): Integer;
begin
  Result := 1;
  if n > 0 then Exit;
  Result := 2;
end;
function Test: Variant;
begin
  Result := F(1) * 10 + F(0);
end;
