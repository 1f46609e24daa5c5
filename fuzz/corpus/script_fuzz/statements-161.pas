var Log: String;
procedure Inner;
begin
  try
    Log := Log + 'a ';
    raise Exception.Create('boom');
    Log := Log + 'never ';
  finally
    Log := Log + 'b ';
  end;
end;
function Test: Variant;
begin
  try
    Inner;
  except
    on E: Exception do Log := Log + 'c:' + E.Message;
  end;
  Result := Log;
end;
