function Test: Variant;
var i: Integer;
begin
  i := 'abc';
end;
