function Test: Variant;
var z: Integer;
begin
  try
    z := 10 div z;
  except
    on E: EDivByZero do Result := E.ClassName + ': ' + E.Message;
  end;
end;
