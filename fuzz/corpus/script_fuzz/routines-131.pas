const Limit = 3;
var Count: Integer = 10;
procedure Bump;
begin
  Count := Count + Limit;
end;
function Test: Variant;
begin
  Bump;
  Bump;
  Result := Count;
end;
