var X: Integer = 1;
function Test: Variant;
var X: Integer;
begin
  X := 5;
  Result := X;
end;
