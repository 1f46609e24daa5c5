procedure Fail;
begin
  raise Exception.Create('Nieprawidłowy NIP');
end;
function Test: Variant;
begin
  Fail;
end;
