var Calls: Integer;
function Side: Boolean;
begin
  Calls := Calls + 1;
  Result := True;
end;
function Test: Variant;
var b: Boolean;
begin
  b := False and Side;
  Result := Calls;
end;
