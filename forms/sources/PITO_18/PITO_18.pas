unit PITO_18;

// The attachment PIT/O (18), the deductions from income and from tax claimed in a return for the tax year
// 2010. Calc adds up the rows of parts B and C for each column (the taxpayer, the spouse). The return it is
// attached to (PIT37_17) reads the rows and applies the law's limits; the rows keep what was claimed, and
// Validate says where a claim is above its limit, counting the spouse's column where the return does. The taxpayer's identification comes from the return's
// fields (OwnedSource).
//
// The pages (PITO_18.json) follow the sections of the Ministry of Finance's public form PIT/O (18) for 2010;
// its positions are numbered in the form's order by this definition (6 to 27 the rows of parts B and C, 28
// the number of children, then the children's and the donations' rows), as the public numbering is not
// known here. The XML names of parts B to D are their numbers; the children and the donations are written
// by the e-filing builder from their named fields.

uses OXNReports;

const
  // art. 27f ust. 1: the child relief is at most 1 112,04 zł a year for each child, both parents together;
  // here in groszy.
  UlgaNaDzieckoGrosze = 111204;

procedure Calc;
begin
  OdlPrz7_1 := OdlPrz1_1 + OdlPrz2_1 + OdlPrz3_1 + OdlPrz4_1 + OdlPrz5_1 + OdlPrz6_1;
  OdlPrz7_2 := OdlPrz1_2 + OdlPrz2_2 + OdlPrz3_2 + OdlPrz4_2 + OdlPrz5_2 + OdlPrz6_2;
  OdlPd4_1 := OdlPd1_1 + OdlPd2_1 + OdlPd3_1;
  OdlPd4_2 := OdlPd1_2 + OdlPd2_2 + OdlPd3_2;
end;

// The spouse's column counts only where the return counts it: a PIT-37 filed jointly with the spouse (box
// 6.2 or 6.3). A PIT/O attached to no PIT-37 counts both columns.
function KolumnaMalzonka: Boolean;
begin
  Result := True;
  if Report.OwnerFormID = 'PIT37_17' then
    Result := Report.OwnerForm.Values['SpO2'] or Report.OwnerForm.Values['SpO3'];
end;

procedure Validate(Form: OXNFormReportData);
var
  Pole: String;
  Ulga: Double;
begin
  if OdlPrz5_1 > 760 then
    Form.AddWarning('Ulga z tytułu użytkowania sieci Internet przysługuje do kwoty 760 zł.', 'OdlPrz5_1');
  if OdlPrz5_2 > 760 then
    Form.AddWarning('Ulga z tytułu użytkowania sieci Internet przysługuje do kwoty 760 zł.', 'OdlPrz5_2');
  Ulga := OdlPd3_1;
  if KolumnaMalzonka then Ulga := Ulga + OdlPd3_2;
  if Round(Ulga * 100) > UlgaNaDzieckoGrosze * LiczbaDzieci then
  begin
    if OdlPd3_1 <> 0 then Pole := 'OdlPd3_1' else Pole := 'OdlPd3_2';
    Form.AddWarning('Ulga z tytułu wychowywania dzieci przysługuje do kwoty 1 112,04 zł na każde dziecko wykazane '
      + 'w poz. 28 (razem ' + FormatFloat('#,##0.00', UlgaNaDzieckoGrosze * LiczbaDzieci / 100) + ' zł).', Pole);
  end;
end;

end.
