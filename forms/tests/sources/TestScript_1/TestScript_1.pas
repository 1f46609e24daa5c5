unit TestScript_1;

// The test form of the form scripts: Calc sums an indexed family, doubles an amount, counts its runs in a
// script global, a stored value and a global value, and shows the tax period; FieldChanged logs the
// changes it is told of; Validate, BeforeSave, GetDescription and LoadSourceData leave their marks.

uses OXNReports;

var
  Przeliczenia: Integer;
  Zmiany: String;

procedure Calc;
var
  i, s: Integer;
begin
  Inc(Przeliczenia);
  Licznik := Przeliczenia;
  s := 0;
  for i := 1 to 3 do s := s + K[i];
  Suma := s;
  INT_Suma := s;
  Wynik := Kwota * 2;
  GINT_Przeliczenia := GINT_Przeliczenia + 1;
  OkresPodatkowy := IntToStr(TaxYear) + '-' + IntToStr(TaxMonth);
  KwartalPodatkowy := TaxKW;
end;

procedure FieldChanged(Name: String; Value: Variant; Index: Integer);
begin
  Zmiany := Zmiany + Name + '[' + IntToStr(Index) + ']=' + VarToStr(Value) + ';';
  STR_Zmiany := Zmiany;
end;

procedure Validate(Form: OXNFormReportData);
begin
  if Suma > 100 then Form.AddError('Suma przekracza 100', 'Suma');
  if Tekst = '' then Form.AddWarning('Brak tekstu', 'Tekst');
end;

procedure BeforeSave(IsNewForm, AsNew: Boolean);
begin
  BOL_Zapisany := True;
  if IsNewForm then Podpis := 'nowy' else Podpis := 'zmieniony';
end;

function GetDescription: String;
begin
  Result := 'Suma ' + IntToStr(Suma);
end;

procedure LoadSourceData;
begin
  Tekst := UserName;
end;

end.
