function Test: Variant;
begin
  Result := 'abc' < 'abd';
end;
