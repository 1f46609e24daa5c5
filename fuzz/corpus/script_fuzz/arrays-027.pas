var A: array[0..100000000] of Integer;
function Test: Variant;
begin
end;
