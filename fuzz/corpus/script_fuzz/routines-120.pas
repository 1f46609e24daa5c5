function Later(x: Integer): Integer; forward;
function Test: Variant;
begin
  Result := Later(4);
end;
function Later(x: Integer): Integer;
begin
  Result := x + 1;
end;
