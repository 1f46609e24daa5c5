function Test: Variant;
begin
  try
    raise Exception.Create('x');
  except
    on E: EConvertError do Result := 'convert';
  else
    Result := 'else';
  end;
end;
