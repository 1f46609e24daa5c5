function F: Integer;
begin
  Result := '42';
end;
function Test: Variant;
begin
  Result := F + 1;
end;
