function Test: Variant;
begin
  Result := DateToStr(Date) + ' ' + FormatDateTime('hh:nn', Now);
end;
