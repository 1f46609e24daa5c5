unit TestForm_1;

// The test form of a company's month: the income is revenue less costs, the tax 19 % of a positive
// income (rounded by the field to grosze).

procedure Calc;
begin
  Dochod := Przychod - Koszty;
  if Dochod > 0 then Podatek := Dochod * 0.19 else Podatek := 0;
end;

procedure Validate(Form: OXNFormReportData);
begin
  if Dochod < 0 then Form.AddError('Dochód nie może być ujemny', 'Dochod');
end;

end.
