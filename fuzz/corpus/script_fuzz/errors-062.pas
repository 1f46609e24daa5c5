function Test: Variant;
begin
  True[4] := 'x';
end;
