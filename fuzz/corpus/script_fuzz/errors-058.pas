@maxrecursion 50
function Depth(n: Integer): Integer;
begin
  if n = 0 then Result := 0 else Result := 1 + Depth(n - 1);
end;
function Test: Variant;
begin
  Result := Depth(48);
end;
