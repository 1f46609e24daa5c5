function Test: Variant;
var c: String; n: Integer;
begin
  c := 'k'; n := 7;
  Result := (c in ['a'..'z']) and (n in [1, 3, 5..8]) and not (n in [1, 2]);
end;
