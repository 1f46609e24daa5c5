procedure P; forward;
function Test: Variant;
begin
end;
