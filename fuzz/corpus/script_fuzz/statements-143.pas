function Classify(n: Integer): String;
begin
  case n of
    0: Result := 'zero';
    1, 2, 3: Result := 'few';
    4..9: Result := 'some';
  else
    Result := 'many';
  end;
end;
function Test: Variant;
begin
  Result := Classify(0) + ',' + Classify(2) + ',' + Classify(9) + ',' + Classify(10);
end;
