unit Form;
interface
uses SysUtils;
function Test: Variant;
implementation
function Test: Variant;
begin
  Result := 'unit';
end;
end.
