function Half(n: Double): Double;
begin
  Result := n / 2;
end;
function Twice(s: String): String;
begin
  Result := s + s;
end;
function Test: Variant;
begin
  Result := FloatToStr(Half(3)) + Twice(12);
end;
