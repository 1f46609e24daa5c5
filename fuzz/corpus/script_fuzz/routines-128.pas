function F: String;
begin
end;
function Test: Variant;
begin
  Result := '[' + F + ']';
end;
