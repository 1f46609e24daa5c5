function Test: Variant;
begin
  raise 42;
end;
