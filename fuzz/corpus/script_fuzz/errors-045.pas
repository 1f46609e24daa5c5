function Test: Variant;
var d: Double;
begin
  for d := 1 to 2 do ;
end;
