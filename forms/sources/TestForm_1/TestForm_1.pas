unit TestForm_1;

procedure Calc;
begin
  Dochod := Przychod - Koszty;
end;

procedure Validate(Form: OXNFormReportData);
begin
  if Dochod < 0 then Form.AddError('Dochód nie może być ujemny', 'Dochod');
end;

end.
