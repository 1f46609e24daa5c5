function Test: Variant;
begin
  Result := 'kept';
  case 42 of
    1: Result := 'one';
  end;
end;
