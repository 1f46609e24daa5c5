var A: Integer;
var A: String;
function Test: Variant;
begin
end;
