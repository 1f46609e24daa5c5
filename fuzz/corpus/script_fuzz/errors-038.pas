var x: TWidget;
function Test: Variant;
begin
end;
