var Log: String;
function Test: Variant;
begin
  try
    try
      try
        raise Exception.Create('x');
      finally
        Log := Log + '1';
      end;
    finally
      Log := Log + '2';
    end;
  except
    Log := Log + '3';
  end;
  Result := Log;
end;
