@maxsteps 1000
function Test: Variant;
begin
  try
    repeat until False;
  except
    Result := 'caught';
  end;
end;
