@maxsteps 1000
function Test: Variant;
begin
  while True do ;
end;
