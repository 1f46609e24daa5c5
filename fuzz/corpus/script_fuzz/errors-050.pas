function Test: Variant;
begin
  Suma := 1;
end;
