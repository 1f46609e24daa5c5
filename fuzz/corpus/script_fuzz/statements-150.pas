var G: Integer;
function Test: Variant;
var s: Integer;
begin
  for G := 1 to 4 do s := s + G;
  Result := s * 100 + G;
end;
