function Test: Variant;
begin
  Result := Int(Now) = Date;
end;
