function F(a: Integer): Integer; forward;
function F: Integer;
begin
end;
function Test: Variant;
begin
end;
