function Test: Variant;
begin
  Result := Length('a'#13#10'b');
end;
