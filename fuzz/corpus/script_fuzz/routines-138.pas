var N: Integer;
function Step: Integer;
begin
  N := N + 1;
  Result := N;
end;
function Test: Variant;
begin
  Step;
  Step();
  Result := N;
end;
