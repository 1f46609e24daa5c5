function Test: Variant;
begin
  Result := 'it''s';
end;
