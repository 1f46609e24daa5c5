// Minimal definitions of the PIT declarations and attachments for the wizard's tests and benchmark: every
// field the fill routines write and the summary reads, by form symbol, made in memory by a catalogue that
// also makes the attachments. The declarations carry a small script that computes the summary's figures
// (a two-step scale for PIT-37 and PIT-36, halved and doubled for joint filing; 19 % for PIT-36L, PIT-38 and
// PIT-39) so that joint and separate filing give different taxes. Symbols named in Missing have no
// definition. Used by PITFillTest, PITCreationTest, the wizard window's tests and bench/pitwizard_bench.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/DateUtils.h"
#include "core/Streams.h"
#include "definitions/FormDefinition.h"
#include "filled/FormReportData.h"
#include "forms/tests/TestFields.h"
#include "pitwizard/core/PITCreation.h"
#include "pitwizard/core/PITFill.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit::test {

using kv::test::AddStoredField;

using TFields = std::vector<std::pair<std::string, uint8_t>>;

inline void Fields(TFields& f, uint8_t type, std::initializer_list<std::string> names, const std::string& suffix = {}) {
  for (const std::string& n : names) f.emplace_back(n + suffix, type);
}
inline std::string N(int n) { return std::to_string(n); }

inline TFields DeclarationFields(const std::string& id) {
  TFields f;
  constexpr uint8_t C = kFieldTypeCurrency, B = kFieldTypeBoolean, S = kFieldTypeString;
  Fields(f, B, {"Zlozenie", "Korekta"});
  if (id == "PIT37_17" || id == "PIT36_17") {
    Fields(f, B, {"SpO1", "SpO2", "SpO3", "SpO4", "SpArt29_4", "SpArt29_4_M", "NipSkrM1", "NipSkrM2"});
    Fields(f, S, {"WNIP_M", "Nazwisko_M", "Imie_M", "Kraj_M", "Wojewodztwo_M", "Powiat_M", "Gmina_M", "Ulica_M",
                  "Dom_M", "Lokal_M", "Miejscowosc_M", "Kod_M", "Poczta_M"});
    Fields(f, kFieldTypeDate, {"DataUrodzenia_M"});
    Fields(f, C, {"ZaliczkiWplacone", "DoliczeniaDoPodatku"});
    for (const std::string sfx : {"", "_M"}) {
      Fields(f, C, {"PrzychodP", "KosztyP", "NaleznaZaliczkaP", "PrzychodI", "KosztyI", "NaleznaZaliczkaI",
                    "PrzychodZ", "KosztyZ", "NaleznaZaliczkaZ", "PrzychodPM", "KosztyPM", "NaleznaZaliczkaPM",
                    "ZUSSpoleczne", "ZUSSpoleczneZagr", "Zdrowotne", "ZdrowotneZagr", "PrzychodE",
                    "NaleznaZaliczkaE", "PrzychodN", "KosztyN", "NaleznaZaliczkaN", "PrzychodPR", "KosztyPR",
                    "NaleznaZaliczkaPR", "NaleznaZaliczkaDG", "PrzychodDG", "KosztyDG"},
             sfx);
      for (int m = 1; m <= 12; ++m) f.emplace_back("ZaliczkaNaPIT" + sfx + "_" + N(m), C);
    }
  } else if (id == "PIT36L_7") {
    Fields(f, C, {"PrzychodDS", "KosztyDS", "NaleznaZaliczkaDS", "ZaliczkiWplacone", "ZUSSpoleczne",
                  "ZUSSpoleczneZagr", "ZUSZdrowotne", "ZUSZdrowotneZagr", "NaleznaZaliczka"});
    for (int m = 1; m <= 12; ++m) f.emplace_back("ZaliczkaNaPIT_" + N(m), C);
  } else if (id == "PIT28_16") {
    Fields(f, C, {"ZUSSpoleczne", "ZUSSpoleczneZagr", "Zdrowotne", "ZdrowotneZagr", "RyczaltNalezny",
                  "RyczaltWplacony", "KwotaRyczaltu"});
    for (int m = 1; m <= 11; ++m) f.emplace_back("RyczaltM" + N(m), C);
  } else if (id == "PIT38_7") {
    Fields(f, C, {"Przychod", "Koszty", "PrzychodI", "KosztyI"});
  } else if (id == "PIT39_3") {
    Fields(f, C, {"Przychod", "Koszty", "Amortyzacja", "DochodZwolniony"});
  } else if (id == kPITO) {
    Fields(f, C, {"OdlPrz5_1", "OdlPrz5_2", "OdlPrz3_1", "OdlPrz3_2", "OdlPd3_1", "OdlPd3_2", "OdlPrz1_1",
                  "OdlPrz1_2", "OdlPrz2_1", "OdlPrz2_2", "DarI1", "DarI2", "DarII1", "DarII2"});
    Fields(f, kFieldTypeInteger, {"LiczbaDzieci"});
    for (int n = 1; n <= 5; ++n) {
      Fields(f, S, {"PESEL_D", "Imie_D", "Nazwisko_D"}, N(n));
      Fields(f, kFieldTypeDate, {"DataUrodzenia_D"}, N(n));
      Fields(f, B, {"P_CR_D", "M_CR_D"}, N(n));
      for (int m = 1; m <= 12; ++m) Fields(f, B, {"P_" + N(m) + "_D", "M_" + N(m) + "_D"}, N(n));
    }
    for (int n = 1; n <= 2; ++n)
      Fields(f, S, {"Nazwa", "Kraj", "Miejscowosc", "Ulica", "Dom", "Lokal", "Kod", "Poczta"}, N(n));
  } else if (id == kPITB) {
    for (int n = 1; n <= kPITBWierszeSpolek; ++n) {
      Fields(f, S, {"NazwaSpolki", "FNIPS", "RegonS", "MiejsceProwadzeniaS"}, N(n));
      Fields(f, kFieldTypeDouble, {"Udzial"}, N(n));
      Fields(f, C, {"PrzychodS", "KosztyS"}, N(n));
    }
    for (int n = 1; n <= kPITBWierszeDzialalnosci; ++n) {
      Fields(f, S, {"Rodzaj", "Regon", "MiejsceProwadzenia"}, N(n));
      Fields(f, C, {"Przychod", "Koszty"}, N(n));
    }
  } else if (id == kPITM) {
    Fields(f, C, {"Przychod1", "Zaliczka1", "Przychod2", "Koszty2", "Zaliczka2", "Przychod3", "Koszty3",
                  "Zaliczka3", "Przychod4", "Koszty4", "Zaliczka4"});
    Fields(f, B, {"P1", "P2"});
  } else if (id == kPITZG) {
    Fields(f, S, {"Kraj", "KodK"});
    for (int k = 1; k <= 6; ++k) Fields(f, C, {"P36D1L", "P36D2L", "P36PL"}, N(k));
  } else if (id == kPIT28A) {
    Fields(f, S, {"Rodzaj", "Regon", "MiejsceProwadzenia"});
    Fields(f, C, {"PrzychodD3", "PrzychodD55", "PrzychodD85", "PrzychodD10", "PrzychodD17", "PrzychodD20",
                  "PrzychodN85"});
  } else if (id == kPIT28B) {
    for (int n = 1; n <= 4; ++n) {
      Fields(f, S, {"NazwaSpolki", "FNIP", "Regon", "MiejsceProwadzenia", "Rodzaj"}, N(n));
      Fields(f, kFieldTypeDouble, {"Udzial"}, N(n));
      Fields(f, C, {"PrzychodSpolki", "PrzychodD3_S", "PrzychodD55_S", "PrzychodD85_S", "PrzychodD10_S",
                    "PrzychodD17_S", "PrzychodD20_S"},
             N(n));
    }
  }
  // The figures the summary reads, which the scripts below compute.
  if (id == "PIT37_17" || id == "PIT36_17" || id == "PIT36L_7" || id == "PIT38_7" || id == "PIT39_3")
    Fields(f, C, {"PodstawaOpodatkowania", "PodatekNalezny", "SumaZaliczekOdPoczatkuRok", "NadwyzkaNaleznego",
                  "NadwyzkaZaliczek", "DoZaplaty", "Nadplata", "Dochod"});
  // A sum the test maker may add to a joint declaration's tax (no fill routine writes it).
  if (id == "PIT37_17" || id == "PIT36_17") Fields(f, C, {"DodatekWspolny"});
  if (id == "PIT36L_7" || id == "PIT38_7" || id == "PIT39_3") Fields(f, C, {"ZaliczkiWplacone"});
  if (id == "PIT28_16") Fields(f, C, {"PrzychodR", "RyczaltDoZaplaty", "RyczaltNadplata"});
  return f;
}

// The scale of PIT-37 and PIT-36: 12 % less 3,600 up to 120,000, 32 % above.
inline constexpr const char* kSkalaScript = R"(
function Skala(P: Double): Double;
begin
  if P <= 120000 then Result := P * 0.12 - 3600 else Result := 10800 + (P - 120000) * 0.32;
  if Result < 0 then Result := 0;
end;
)";

// The script of a declaration's test definition (empty for the attachments).
inline std::string DeclarationScript(const std::string& id) {
  if (id == "PIT37_17" || id == "PIT36_17") {
    // PIT-37 settles the payers' advances, PIT-36 the advances paid (the payers' among them).
    const std::string paid = id == "PIT36_17" ? "ZaliczkiWplacone" : "SumaZaliczekOdPoczatkuRok";
    const std::string pay = id == "PIT36_17" ? "DoZaplaty" : "NadwyzkaNaleznego";
    const std::string refund = id == "PIT36_17" ? "Nadplata" : "NadwyzkaZaliczek";
    return std::string(kSkalaScript) + R"(
procedure Calc;
var DP, DM, Z, T: Double;
begin
  DP := PrzychodP - KosztyP + PrzychodZ - KosztyZ + PrzychodE + PrzychodN - KosztyN + PrzychodDG - KosztyDG
        + PrzychodI - KosztyI - ZUSSpoleczne;
  DM := PrzychodP_M - KosztyP_M + PrzychodZ_M - KosztyZ_M + PrzychodE_M + PrzychodN_M - KosztyN_M
        + PrzychodDG_M - KosztyDG_M + PrzychodI_M - KosztyI_M - ZUSSpoleczne_M;
  PodstawaOpodatkowania := DP + DM;
  Dochod := DP + DM;
  if SpO2 or SpO3 then T := 2 * Skala((DP + DM) / 2) + DodatekWspolny else T := Skala(DP + DM);
  PodatekNalezny := CurrencyRound(T);
  SumaZaliczekOdPoczatkuRok := NaleznaZaliczkaP + NaleznaZaliczkaZ + NaleznaZaliczkaE + NaleznaZaliczkaN
        + NaleznaZaliczkaDG + NaleznaZaliczkaP_M + NaleznaZaliczkaZ_M + NaleznaZaliczkaE_M + NaleznaZaliczkaN_M
        + NaleznaZaliczkaDG_M;
  Z := )" + paid + R"(;
  if PodatekNalezny > Z then )" + pay + R"( := PodatekNalezny - Z else )" + pay + R"( := 0;
  if Z > PodatekNalezny then )" + refund + R"( := Z - PodatekNalezny else )" + refund + R"( := 0;
end;)";
  }
  std::string base;
  if (id == "PIT36L_7") base = "PrzychodDS - KosztyDS - ZUSSpoleczne";
  else if (id == "PIT38_7") base = "Przychod - Koszty + PrzychodI - KosztyI";
  else if (id == "PIT39_3") base = "Przychod - Koszty - Amortyzacja - DochodZwolniony";
  if (!base.empty())
    return R"(
procedure Calc;
var Z: Double;
begin
  Dochod := )" + base + R"(;
  if Dochod > 0 then PodstawaOpodatkowania := Dochod else PodstawaOpodatkowania := 0;
  PodatekNalezny := CurrencyRound(PodstawaOpodatkowania * 0.19);
  SumaZaliczekOdPoczatkuRok := 0;
  Z := ZaliczkiWplacone;
  if PodatekNalezny > Z then DoZaplaty := PodatekNalezny - Z else DoZaplaty := 0;
  if Z > PodatekNalezny then Nadplata := Z - PodatekNalezny else Nadplata := 0;
end;)";
  if (id == "PIT28_16")
    return R"(
procedure Calc;
begin
  if RyczaltNalezny > RyczaltWplacony then RyczaltDoZaplaty := RyczaltNalezny - RyczaltWplacony
  else RyczaltDoZaplaty := 0;
  if RyczaltWplacony > RyczaltNalezny then RyczaltNadplata := RyczaltWplacony - RyczaltNalezny
  else RyczaltNadplata := 0;
end;)";
  return {};
}

// Makes declarations and their attachments from the field lists above; Drop leaves a field out.
struct TPITTestCatalogue : IFormCatalogue {
  TFormEnvironment Env;
  std::string Drop;
  bool WithScripts = false;     // the declarations compute their figures (DeclarationScript)
  std::set<std::string> Missing;  // symbols without definition

  std::unique_ptr<OXNFormReportData> Make(const std::string& id, OXNFormReportData* owner = nullptr,
                                          std::string tag = {}) {
    if (Missing.count(id) != 0) throw TUnknownForm(UnknownFormText("GetInstance", id));
    OXNFormDefinition d;
    d.Header.ReportID = id;
    if (WithScripts) d.Code = DeclarationScript(id);
    OXNFormDef& p = d.AddPage();
    for (const auto& [name, type] : DeclarationFields(id))
      if (name != Drop) AddStoredField(p, name, type);
    return kv::test::LoadedForm(d, this, owner, std::move(tag));
  }
  std::unique_ptr<OXNFormReportData> CreateAppendix(std::string_view reportID, std::string_view tag,
                                                    OXNFormReportData& owner) override {
    if (Missing.count(std::string(reportID)) != 0) return nullptr;
    return Make(std::string(reportID), &owner, std::string(tag));
  }
  const TFormEnvironment& Environment() const override { return Env; }
};


// Makes the wizard's declarations from the catalogue, started as new reports, and remembers for whom.
struct TPITTestMaker : IPITDeclarationMaker {
  explicit TPITTestMaker(TPITTestCatalogue& catalogue) : Catalogue(catalogue) {}
  std::unique_ptr<OXNFormReportData> TworzZeznanie(const std::string& symbol, TOsoba osoba, bool wspolne) override {
    auto d = Catalogue.Make(symbol);
    d->CreateNewReport();
    if (wspolne && JointSurcharge != 0) d->Fields().SetCurrencies("DodatekWspolny", JointSurcharge);
    Made.push_back(symbol + (wspolne ? " wspólne" : osoba == Malzonek ? " małżonka" : " podatnika"));
    return d;
  }
  TPITTestCatalogue& Catalogue;
  std::vector<std::string> Made;
  double JointSurcharge = 0;  // added to the tax of the joint declarations
};

// Appends a new record of type T to List and returns it.
template <class T>
T& AddTo(TSQLDBObjectList& list) {
  auto r = std::make_unique<T>();
  T& ref = *r;
  list.push_back(std::move(r));
  return ref;
}

// The rich joint scenario of the wizard's end-to-end test, benchmark and pictures: both persons chosen
// (the IDs given), joint filing; the taxpayer's two businesses on the scale with twelve monthly advances
// paid; the spouse's employment and a foreign income; six children of the taxpayer; three donations.
inline void FillRichJointScenario(TPITAnswers& a, const TGUID& podatnik, const TGUID& malzonek) {
  a.Osoba[Podatnik] = podatnik;
  a.Osoba[Malzonek] = malzonek;
  a.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
  for (const char* n : {"Sklep \"Pod Lipą\"", "Warsztat samochodowy"}) {
    auto& b = AddTo<TDziałalnośćWszystko>(a.Dochody[Podatnik]);
    b.FNazwa = n, b.FRodzajDzialalnosci = n, b.FPrzychod = 120000, b.FKoszty = 40000, b.FUdzial = 1;
  }
  auto& pit11 = AddTo<TPIT_11>(a.Dochody[Malzonek]);
  pit11.FNazwa = "Szkoła Podstawowa nr 5", pit11.FPrzychodPraca = 60000, pit11.FKosztyPraca = 3000;
  pit11.FZaliczkaPraca = 4000;
  auto& zagr = AddTo<TDochodZagraniczny>(a.Dochody[Malzonek]);
  zagr.FNazwa = "Praca w Niemczech", zagr.FKraj = "Niemcy", zagr.FKodKraju = "DE";
  zagr.FPrzychod[TDochodZagraniczny::Praca] = 20000;
  const char* imiona[6] = {"Zofia", "Jan", "Łucja", "Kacper", "Żaneta", "Ignacy"};
  for (int i = 0; i < 6; ++i) {
    auto& c = AddTo<TDziecko>(a.Dzieci);
    c.FPESEL = "1521010000" + std::to_string(i), c.FImie = imiona[i], c.FNazwisko = "Kowalski";
    c.FPodatnikCalyRok = true, c.FPodatnikOdliczenie = 1112.04;
    c.FDataUrodzenia = EncodeDate(2008 + 2 * i, 1 + i, 10 + i);
  }
  const char* fundacje[3] = {"Fundacja Świętego Łukasza", "Caritas Polska", "Schronisko na Paluchu"};
  for (int i = 0; i < 3; ++i) {
    auto& d = AddTo<TDarowiznaPrzelew>(a.Darowizny);
    d.FNazwa = fundacje[i], d.FKwotaPodatnik = 100.0 * (i + 1);
  }
  a.UlgaProrodzinna = true;
  a.UlgaDarowizny = true;
  for (int m = 0; m < 12; ++m) a.Zaliczki[Podatnik][rzZaliczka][m] = a.Zaliczki[Podatnik][rzZaliczkaZaplacona][m] = 1500;
}

}  // namespace kv::pit::test
