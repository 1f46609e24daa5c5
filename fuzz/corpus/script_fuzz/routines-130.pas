function F(a, b: Integer): Integer;
begin
end;
function Test: Variant;
begin
  Result := F(1);
end;
