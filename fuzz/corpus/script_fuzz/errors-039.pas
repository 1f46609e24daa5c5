function GetTickCount: Integer; external 'kernel32.dll';
function Test: Variant;
begin
end;
