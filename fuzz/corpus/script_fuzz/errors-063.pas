@maxsteps 2000000
function Test: Variant;
var s: String;
begin
  repeat
    s := s + 'x';
  until s = 5;
end;
