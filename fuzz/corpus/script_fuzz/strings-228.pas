function Test: Variant;
begin
  Result := '[' + Trim('  a b  ') + '][' + TrimLeft('  a ') + '][' + TrimRight(' a  ') + ']';
end;
