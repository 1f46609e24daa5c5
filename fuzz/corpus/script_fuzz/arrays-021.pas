var G: array[1..3] of Integer;
procedure Put(i, v: Integer);
begin
  G[i] := v;
end;
function Test: Variant;
begin
  Put(1, 4);
  Put(3, 5);
  Result := G[1] * 10 + G[3];
end;
