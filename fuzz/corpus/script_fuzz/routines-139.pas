var Log: String;
procedure P(n: Integer);
begin
  if n = 0 then Exit;
  Log := Log + IntToStr(n);
end;
function Test: Variant;
begin
  P(0); P(1);
  Result := Log;
end;
