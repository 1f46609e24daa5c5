function Test: Variant;
begin
  try
    try
      raise Exception.Create('first');
    except
      raise;
    end;
  except
    on E: Exception do Result := 'again: ' + E.Message;
  end;
end;
