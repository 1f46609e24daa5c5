function Test: Variant;
var i, a, b: Integer; d: Double; s: String;
begin
  a := 7; b := 2;
  i := a / b;          // 3.5 rounds to even: 4
  d := a div b;        // 3 becomes the real 3.0
  s := a + b;          // the text '9'
  Result := FloatToStr(i + d) + s + FloatToStr(7 / 2 + 0 * i);
end;
