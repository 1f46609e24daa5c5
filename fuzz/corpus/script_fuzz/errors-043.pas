function Test: Variant;
var x: Integer;
begin
  x;
end;
