function Test: Variant;
begin
  Result := Foo(1);
end;
