function Test: Variant;
var s: String;
begin
  s := 'PIT';
  case s of
    'CIT': Result := 1;
    'PIT': Result := 2;
  end;
end;
