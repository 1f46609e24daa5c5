var G: array[1..2, 1..2] of String;
function Test: Variant;
begin
  G[2, 1] := 'x';
  G[2][2] := 'y';
  Result := G[2, 1] + G[2, 2];
end;
