function F(n: Integer): String;
begin
  if n = 0 then Exit('zero');
  Result := 'other';
end;
function Test: Variant;
begin
  Result := F(0) + F(1);
end;
