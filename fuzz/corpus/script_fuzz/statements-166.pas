function Test: Variant;
begin
  try
    raise Exception.Create('outer');
  except
    on E: EConvertError do Result := 'wrong';
  end;
end;
