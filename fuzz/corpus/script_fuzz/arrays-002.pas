function Test: Variant;
var a: array[1..2] of String; b: array[0..1] of Double;
begin
  Result := '[' + a[1] + ']' + FloatToStr(b[1]);
end;
