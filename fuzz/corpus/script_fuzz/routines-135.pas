uses Windows;
function Test: Variant;
begin
end;
