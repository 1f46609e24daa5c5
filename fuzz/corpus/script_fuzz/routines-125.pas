function Net(gross: Double; rate: Double = 0.23): Double;
begin
  Result := gross / (1 + rate);
end;
function Test: Variant;
begin
  Result := Round(Net(123)) + Round(Net(108, 0.08));
end;
