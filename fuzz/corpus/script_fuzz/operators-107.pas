const K = 10 * 3 + 2;
function Test: Variant;
begin
  Result := K div 4;
end;
