const C = 1;
function Test: Variant;
begin
  C := 2;
end;
