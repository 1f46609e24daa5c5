function Test: Variant;
begin
  Result := Length('abc') + Length('');
end;
