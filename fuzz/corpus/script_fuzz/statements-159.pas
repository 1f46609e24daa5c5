function Twice(n: Integer): Integer;
begin
  Twice := n * 2;
end;
function Test: Variant;
begin
  Result := Twice(21);
end;
