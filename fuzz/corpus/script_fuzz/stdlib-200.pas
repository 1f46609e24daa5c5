function Test: Variant;
begin
  Result := VarIsNull(Null) and not VarIsNull(Unassigned);
end;
