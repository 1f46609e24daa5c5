const Rates: array[1..3] of Double = (0.18, 0.32, 0.19);
function Test: Variant;
begin
  Result := Rates[2];
end;
