function Test: Variant;
begin
  Result := Integer(2.5) + Integer('3');
end;
