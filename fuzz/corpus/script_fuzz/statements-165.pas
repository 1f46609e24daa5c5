function Test: Variant;
begin
  try
    StrToInt('abc');
  except
    on E: EDivByZero do Result := 'div';
    on E: Exception do Result := E.ClassName;
  end;
end;
