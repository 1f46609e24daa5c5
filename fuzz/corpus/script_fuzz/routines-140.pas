procedure P;
begin
  Result := 1;
end;
function Test: Variant;
begin
end;
