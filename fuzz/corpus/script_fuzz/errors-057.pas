@maxrecursion 50
function Deep(n: Integer): Integer;
begin
  try
    Result := Deep(n + 1);
  except
    Result := -1;
  end;
end;
function Test: Variant;
begin
  Result := Deep(0);
end;
