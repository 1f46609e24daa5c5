function Test: Variant;
var o: TObject;
begin
  o := nil;
  Result := o.Name;
end;
