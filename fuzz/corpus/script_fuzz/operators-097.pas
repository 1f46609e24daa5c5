var Calls: Integer;
function Side: Boolean;
begin
  Calls := Calls + 1;
  Result := False;
end;
function Test: Variant;
begin
  if True or Side then Result := Calls else Result := -1;
end;
