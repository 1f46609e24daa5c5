unit PIT37_17;

// The annual return PIT-37 (17) for the tax year 2010 (ustawa o podatku dochodowym od osób fizycznych,
// Dz. U. z 2010 r. Nr 51, poz. 307, z późn. zm.). Calc computes every derived position from what the
// taxpayer (or the PIT wizard) entered: each source's income or loss and the totals of part C, the deductions
// from income within the law's limits (part D), the base rounded to whole złoty and the tax by the scale of
// 2010 (part E, halved and doubled for joint filing and single parents), the deductions from tax limited by
// the tax, the tax due rounded to whole złoty (part F) and the amount to pay or the overpayment (part G).
// The figures of part B and C of the PIT/O attachments (PITO_18) are read from every PIT/O of the return.
// The spouse's columns count only in joint filing (box 6.2 or 6.3); otherwise they keep what was typed and
// their totals of part C, and Validate says that they are not used. Every cap the law sets as "not more
// than" a share of an amount is cut down to the grosz, computed in whole ten-thousandths (UdzialWDol).
// LoadSourceData takes the taxpayer's identification, address and tax office from the owner's node
// (context object "Wlasciciel"); LoadLookupString takes the office picked in position 9.
//
// The pages (PIT37_17.json) follow the sections of the Ministry of Finance's public form PIT-37 (17), the
// return for 2010. Positions 1 to 10 carry that form's numbers (the e-filing schema of the version places
// the way of taxation at 6, the spouse's block after boxes 6.2 and 6.3, and the purpose at 10); the later
// positions (parts C to K, 37 to 126) are numbered on in the form's order by this definition, as the
// public form's own numbering of those parts is not known here. Each position's XML name is its number.

uses OXNReports;

const
  RokPodatkowy = 2010;
  // art. 26 ust. 1 pkt 6a: the internet relief is at most 760 zł a year for each taxpayer.
  LimitInternetu = 760;
  // art. 26 ust. 1 pkt 9: the donations of row B.1 of PIT/O at most 6 % of the income less the social
  // security contributions.
  ProcentDarowizn = 6;
  // art. 27f ust. 1: the child relief is 1/6 of the tax-reducing amount (556,02 zł) for each month, at most
  // 1 112,04 zł a year for each child, both parents together; here in groszy.
  UlgaNaDzieckoGrosze = 111204;
  PITO = 'PITO_18';

function Nieujemna(X: Double): Double;
begin
  if X > 0 then Result := X else Result := 0;
end;

// Amounts in whole złoty as the tax ordinance asks (art. 63 § 1 Ordynacji podatkowej): fractions below
// 50 groszy dropped, from 50 groszy up raised to the next złoty.
function PelneZlote(X: Double): Double;
begin
  Result := OXRound(X, 0, False);
end;

// Procent per cent of Kwota cut down to a whole multiple of Krok groszy: the law's "not more than" a share
// of an amount. Computed in whole ten-thousandths of a złoty, the precision of an amount, so no binary
// fraction is cut: 1 % of 3 430 zł is 34,30 zł, never 34,20 zł. REQUIRES: Kwota >= 0.
function UdzialWDol(Kwota: Double; Procent, Krok: Integer): Double;
begin
  Result := (Round(Kwota * 10000) * Procent div (10000 * Krok)) * Krok / 100;
end;

// An amount in whole groszy, for comparisons that must not hang on a binary fraction.
function Grosze(X: Double): Integer;
begin
  Result := Round(X * 100);
end;

// The sum of a field over every PIT/O of the return.
function ZPITO(Pole: String): Double;
var
  i: Integer;
begin
  Result := 0;
  for i := 0 to Report.AppendixCount(PITO) - 1 do
    Result := Result + Report.Appendix(PITO, i).Values[Pole];
end;

// Part C of one person (Sfx: '' the taxpayer's columns, '_M' the spouse's): each source's income or loss
// from its revenue and costs (a pension has no costs), and the totals of row 6.
procedure CzescC(Sfx: String);
const
  Zrodla: array[1..4] of String = ('P', 'Z', 'PM', 'I');
var
  i: Integer;
  Kod: String;
  Roznica, Przychod, Koszty, Dochod, Strata, Zaliczki: Double;
begin
  Przychod := Report.Values['PrzychodE' + Sfx];
  Report.Values['DochodE' + Sfx] := Przychod;
  Dochod := Przychod;
  Koszty := 0;
  Strata := 0;
  Zaliczki := Report.Values['NaleznaZaliczkaE' + Sfx];
  for i := 1 to 4 do
  begin
    Kod := Zrodla[i] + Sfx;
    Roznica := Report.Values['Przychod' + Kod] - Report.Values['Koszty' + Kod];
    Report.Values['Dochod' + Kod] := Nieujemna(Roznica);
    Report.Values['Strata' + Kod] := Nieujemna(-Roznica);
    Przychod := Przychod + Report.Values['Przychod' + Kod];
    Koszty := Koszty + Report.Values['Koszty' + Kod];
    Dochod := Dochod + Nieujemna(Roznica);
    Strata := Strata + Nieujemna(-Roznica);
    Zaliczki := Zaliczki + Report.Values['NaleznaZaliczka' + Kod];
  end;
  Report.Values['PrzychodRazem' + Sfx] := Przychod;
  Report.Values['KosztyRazem' + Sfx] := Koszty;
  Report.Values['DochodRazem' + Sfx] := Dochod;
  Report.Values['StrataRazem' + Sfx] := Strata;
  Report.Values['ZaliczkiRazem' + Sfx] := Zaliczki;
end;

// The deductions from one person's income: the social security contributions up to the income, then the
// reliefs of PIT/O column Kolumna within their limits and within what is left of the income.
function OdliczeniaOdDochodu(Dochod, Skladki: Double; Kolumna: Integer; var PoOdliczeniach: Double): Double;
var
  Reszta, Ulgi: Double;
  K: String;
begin
  K := '_' + IntToStr(Kolumna);
  Reszta := Nieujemna(Dochod - Skladki);
  Ulgi := Min(ZPITO('OdlPrz1' + K), UdzialWDol(Reszta, ProcentDarowizn, 1))
    + ZPITO('OdlPrz2' + K) + ZPITO('OdlPrz3' + K) + ZPITO('OdlPrz4' + K)
    + Min(ZPITO('OdlPrz5' + K), LimitInternetu) + ZPITO('OdlPrz6' + K);
  Result := Min(Ulgi, Reszta);
  PoOdliczeniach := Reszta - Result;
end;

function Wspolnie: Boolean;
begin
  Result := SpO2 or SpO3;
end;

// The child relief of the PIT/O rows C.3 (column 1 the taxpayer's, 2 the spouse's, counted only in joint
// filing) that the return deducts: at most 1 112,04 zł for each child the PIT/Os count, and never more than
// Podatek, the tax left after the health contributions. The taxpayer's column takes its claim first.
procedure UlgaNaDzieci(Podatek: Double; var Ulga1, Ulga2: Double);
var
  Limit: Double;
begin
  Limit := Min(UlgaNaDzieckoGrosze * Round(ZPITO('LiczbaDzieci')) / 100, Nieujemna(Podatek));
  Ulga1 := Min(ZPITO('OdlPd3_1'), Limit);
  Ulga2 := 0;
  if Wspolnie then Ulga2 := Min(ZPITO('OdlPd3_2'), Limit - Ulga1);
end;

procedure Calc;
var
  Po, Podatek, Odliczenia, Skladki, Ulga1, Ulga2: Double;
begin
  if Rok <> RokPodatkowy then Rok := RokPodatkowy;
  // C. incomes and losses
  CzescC('');
  CzescC('_M');
  // D. deductions from income; the spouse's part only in joint filing
  OdliczeniaPITO := OdliczeniaOdDochodu(DochodRazem, ZUSSpoleczne + ZUSSpoleczneZagr, 1, Po);
  DochodPoOdliczeniach := Po;
  if Wspolnie then
    OdliczeniaPITO_M := OdliczeniaOdDochodu(DochodRazem_M, ZUSSpoleczne_M + ZUSSpoleczneZagr_M, 2, Po)
  else
  begin
    OdliczeniaPITO_M := 0;
    Po := 0;
  end;
  DochodPoOdliczeniach_M := Po;
  // E. the base and the tax by the scale of the year
  PodstawaOpodatkowania := PelneZlote(DochodPoOdliczeniach + DochodPoOdliczeniach_M);
  if Wspolnie or SpO4 then
    Podatek := 2 * IncomeTax(PodstawaOpodatkowania / 2, RokPodatkowy)
  else
    Podatek := IncomeTax(PodstawaOpodatkowania, RokPodatkowy);
  PodatekObliczony := CurrencyRound(Podatek);
  // F. deductions from tax (the child relief within its limits), together no more than the tax
  Skladki := Zdrowotne + ZdrowotneZagr;
  if Wspolnie then Skladki := Skladki + Zdrowotne_M + ZdrowotneZagr_M;
  UlgaNaDzieci(PodatekObliczony - Skladki, Ulga1, Ulga2);
  OdliczeniaPodatkuPITO := ZPITO('OdlPd1_1') + ZPITO('OdlPd2_1') + Ulga1;
  if Wspolnie then
    OdliczeniaPodatkuPITO_M := ZPITO('OdlPd1_2') + ZPITO('OdlPd2_2') + Ulga2
  else
    OdliczeniaPodatkuPITO_M := 0;
  Odliczenia := Skladki + OdliczeniaPodatkuPITO + OdliczeniaPodatkuPITO_M;
  OdliczeniaOdPodatku := Min(Odliczenia, PodatekObliczony);
  PodatekPoOdliczeniach := PodatekObliczony - OdliczeniaOdPodatku;
  PodatekNalezny := PelneZlote(PodatekPoOdliczeniach + DoliczeniaDoPodatku);
  // G. the payers' advances against the tax due
  SumaZaliczekOdPoczatkuRok := ZaliczkiRazem;
  if Wspolnie then SumaZaliczekOdPoczatkuRok := SumaZaliczekOdPoczatkuRok + ZaliczkiRazem_M;
  NadwyzkaNaleznego := Nieujemna(PodatekNalezny - SumaZaliczekOdPoczatkuRok);
  NadwyzkaZaliczek := Nieujemna(SumaZaliczekOdPoczatkuRok - PodatekNalezny);
  // H. the attachments
  LiczbaPITO := Report.AppendixCount(PITO);
  LiczbaPITD := Report.AppendixCount('PITD_22');
  LiczbaPIT2K := Report.AppendixCount('PIT2K_6');
end;

// The most that can go to a public-benefit organisation: 1 % of the tax due, cut down to whole ten groszy.
function LimitOPP: Double;
begin
  Result := UdzialWDol(PodatekNalezny, 1, 10);
end;

// The first of the spouse's amounts typed in the return, or the spouse's PIT/O column when it holds one;
// '' when the spouse's columns are empty.
function KwotaMalzonka: String;
const
  Pola: array[1..18] of String = ('PrzychodP_M', 'KosztyP_M', 'NaleznaZaliczkaP_M', 'PrzychodE_M',
    'NaleznaZaliczkaE_M', 'PrzychodZ_M', 'KosztyZ_M', 'NaleznaZaliczkaZ_M', 'PrzychodPM_M', 'KosztyPM_M',
    'NaleznaZaliczkaPM_M', 'PrzychodI_M', 'KosztyI_M', 'NaleznaZaliczkaI_M', 'ZUSSpoleczne_M',
    'ZUSSpoleczneZagr_M', 'Zdrowotne_M', 'ZdrowotneZagr_M');
var
  i: Integer;
begin
  Result := '';
  for i := 1 to 18 do
    if Report.Values[Pola[i]] <> 0 then
    begin
      Result := Pola[i];
      Exit;
    end;
  if (ZPITO('OdlPrz7_2') <> 0) or (ZPITO('OdlPd4_2') <> 0) then Result := 'OdliczeniaPITO_M';
end;

procedure Validate(Form: OXNFormReportData);
begin
  if Trim(US) = '' then
    Form.AddWarning('Nie wskazano urzędu skarbowego, do którego adresowane jest zeznanie (poz. 9).', 'US');
  if Wspolnie and (Trim(Nazwisko_M) = '') then
    Form.AddError('Przy wspólnym opodatkowaniu należy wypełnić dane małżonka (część B.3).', 'Nazwisko_M');
  if not Wspolnie and (KwotaMalzonka <> '') then
    Form.AddWarning('Kwoty w kolumnach małżonka uwzględnia się tylko przy opodatkowaniu wspólnym z małżonkiem '
      + '(poz. 6, kwadrat 2 lub 3); w tym zeznaniu nie są uwzględniane.', KwotaMalzonka);
  if Grosze(KwotaOPP) > Grosze(LimitOPP) then
    Form.AddError('Kwota przekazywana na rzecz organizacji pożytku publicznego nie może przekroczyć 1% podatku '
      + 'należnego (' + FormatFloat('0.00', LimitOPP) + ' zł).', 'KwotaOPP');
  if (KwotaOPP > 0) and ((Length(Trim(KRS)) <> 10) or not StrIsNumeric(Trim(KRS))) then
    Form.AddError('Numer KRS organizacji pożytku publicznego ma 10 cyfr.', 'KRS');
end;

// The owner's identification, address and tax office; a form made outside an owner's section has no owner
// and keeps its positions empty.
procedure LoadSourceData;
var
  W: TObject;
begin
  Rok := RokPodatkowy;
  try
    W := Wlasciciel;
  except
    W := nil;
  end;
  if W = nil then Exit;
  Nazwisko := Wlasciciel.Nazwisko;
  Imie := Wlasciciel.Imie;
  DataUrodzenia := Wlasciciel.DataUrodzenia;
  Kraj := Wlasciciel.Kraj;
  if Kraj = '' then Kraj := 'POLSKA';
  Wojewodztwo := Wlasciciel.Wojewodztwo;
  Powiat := Wlasciciel.Powiat;
  Gmina := Wlasciciel.Gmina;
  Ulica := Wlasciciel.Ulica;
  Dom := Wlasciciel.Dom;
  Lokal := Wlasciciel.Lokal;
  Miejscowosc := Wlasciciel.Miejscowosc;
  Kod := Wlasciciel.Kod;
  Poczta := Wlasciciel.Poczta;
  if IsValidNIP(Wlasciciel.NIP) then
  begin
    WNIP := Wlasciciel.NIP;
    NipSkr2 := True;
  end
  else if IsValidPESEL(Wlasciciel.PESEL) then
  begin
    WNIP := Wlasciciel.PESEL;
    NipSkr1 := True;
  end;
  if Wlasciciel.UrzadSkarbowyKod <> '-' then
  begin
    US := Wlasciciel.UrzadSkarbowyStr;
    STR_KodUrzedu := Wlasciciel.UrzadSkarbowyKod;
  end;
end;

// The tax office picked in position 9: its name shown, its code kept for the electronic filing.
procedure LoadLookupString(Name: String; Node: TNode; Index: Integer);
begin
  if Name = 'US' then
  begin
    US := Node.Nazwa;
    STR_KodUrzedu := Node.KodUrzedu;
  end;
end;

function GetDescription: String;
begin
  Result := 'PIT-37 za ' + IntToStr(RokPodatkowy) + ' ' + Trim(Nazwisko + ' ' + Imie);
end;

end.
