@maxsteps 1000
var Log: String;
function Test: Variant;
begin
  try
    while True do ;
  finally
    while True do Log := Log + 'x';
  end;
end;
