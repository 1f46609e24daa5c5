var Log: String;
procedure P;
var i: Integer;
begin
  for i := 1 to 3 do
    try
      if i = 1 then Continue;
      if i = 2 then Break;
    finally
      Log := Log + 'f' + IntToStr(i) + ' ';
    end;
  try
    Exit;
  finally
    Log := Log + 'exit';
  end;
end;
function Test: Variant;
begin
  P;
  Result := Log;
end;
