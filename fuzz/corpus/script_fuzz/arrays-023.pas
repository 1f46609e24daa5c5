function Test: Variant;
var a: Variant;
begin
  a := ['PIT', 'CIT'];
  Result := ('CIT' in a) and not ('VAT' in a);
end;
