function Test: Variant;
var a, b: String;
begin
  a := 'x';
  b := a;
  a := a + 'y';
  Result := a + b;
end;
