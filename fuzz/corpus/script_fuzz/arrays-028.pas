var A: array[1..600000] of Integer;
    B: array[1..600000] of Integer;
function Test: Variant;
begin
end;
