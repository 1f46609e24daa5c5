procedure SetTo(var v: Integer);
begin
end;
function Test: Variant;
begin
  SetTo(3);
end;
