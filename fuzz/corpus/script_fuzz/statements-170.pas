function Test: Variant;
begin
  raise;
end;
