@maxrecursion 50
function Deep(n: Integer): Integer;
begin
  Result := Deep(n + 1);
end;
function Test: Variant;
begin
  Result := Deep(0);
end;
