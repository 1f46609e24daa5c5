var Log: String;
function Test: Variant;
begin
  try
    Log := Log + 'body ';
  finally
    Log := Log + 'finally ';
  end;
  Log := Log + 'after';
  Result := Log;
end;
