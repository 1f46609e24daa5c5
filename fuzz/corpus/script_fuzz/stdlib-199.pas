function Test: Variant;
var v: Variant;
begin
  Result := VarIsEmpty(v);
  v := 0;
  Result := Result and not VarIsEmpty(v);
end;
