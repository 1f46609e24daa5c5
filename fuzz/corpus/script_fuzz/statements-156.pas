function Test: Variant;
begin
  Break;
end;
