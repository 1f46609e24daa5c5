function Test: Variant;
var o: TObject;
begin
  Result := Assigned(o);
  o := nil;
  Result := Result or Assigned(o);
end;
