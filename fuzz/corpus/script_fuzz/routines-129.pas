function F(a: Integer): Integer;
begin
end;
function Test: Variant;
begin
  Result := F(1, 2);
end;
