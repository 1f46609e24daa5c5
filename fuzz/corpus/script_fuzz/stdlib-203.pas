function Test: Variant;
begin
  Result := '[' + VarToStr(Null) + ']';
end;
