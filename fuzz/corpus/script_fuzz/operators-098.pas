var Calls: Integer;
function Side: Variant;
begin
  Calls := Calls + 1;
  Result := True;
end;
function Test: Variant;
var a, b: Variant;
begin
  a := False;
  b := a and Side;
  Result := IntToStr(Calls) + BoolToText(b);
end;
function BoolToText(b: Boolean): String;
begin
  if b then Result := 'T' else Result := 'F';
end;
