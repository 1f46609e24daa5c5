@maxsteps 100000
function Test: Variant;
var s: String; i: Integer;
begin
  for i := 1 to 20000 do
    if Length(s) < 30000 then s := s + 'ż';
  Result := Length(s);
end;
