const Rates: array[1..3] of Double = (0.18, 0.32);
function Test: Variant;
begin
end;
