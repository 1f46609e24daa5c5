function F: Integer;
begin
  Result := 1;
  try
    Exit;
  except
    Result := 2;
  end;
end;
function Test: Variant;
var i, s: Integer;
begin
  for i := 1 to 3 do s := s + F;
  Result := s;
end;
