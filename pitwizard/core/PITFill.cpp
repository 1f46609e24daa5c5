/*
 * Writes the wizard's answers into a created declaration and its attachments. Fill runs each step
 * of a planned declaration inside WithLoading on the declaration. Run passes each step to its
 * Wypelnij routine with the step's Kind, Spouse, Own, Joint and Separate. The routines only read
 * FAnswers and FFlags. They write through Add, which adds to a currency field's current value, or
 * Put, which overwrites it; since several steps and records feed the same fields, the step order
 * decides what a field ends up holding. Attachments are looked up by symbol, tag and number, and
 * created through DodajZalacznik.
 */
#include "pitwizard/core/PITFill.h"

#include <algorithm>

#include "core/Exceptions.h"
#include "pitwizard/core/PITRecords.h"
#include "vx/VXLibNumbers.h"

namespace kv::pit {

namespace {

template <class T>
const T* As(const std::unique_ptr<TSQLDBObject>& r) {
  // Gives null for a record of another type, so the loops below pick records by their dynamic
  // type.
  return dynamic_cast<const T*>(r.get());
}

// "+=" and ":=" on a currency field.
void Add(OXNFormReportData& f, const std::string& name, double value) {
  f.Fields().SetCurrencies(name, f.Fields().GetCurrency(name) + value);
}
void Put(OXNFormReportData& f, const std::string& name, double value) { f.Fields().SetCurrencies(name, value); }

// Empty text is never valid, and an Exception thrown by the check counts as invalid rather than
// propagating.
bool Valid(bool (*check)(std::string_view), const std::string& text) {
  if (text.empty()) return false;
  try {
    return check(text);
  } catch (const Exception&) {
    return false;  // a character that is no digit
  }
}

constexpr const char* kZW = "ZaliczkiWplacone";

// The person part of an attachment: the spouse's part of a joint declaration, or a person's own.
struct TCzesc {
  std::string Desc, Tag;
};
// The spouse's part applies only to a spouse's figures on a joint declaration. Czesc("PITB", true,
// false) gives {"małżonka", "PITBM"}, while the spouse's own declaration, Czesc("PITB", true,
// true), gives {"podatnika", "PITBP"}.
TCzesc Czesc(const char* stem, bool spouse, bool own) {
  const bool m = spouse && !own;
  return {m ? "małżonka" : "podatnika", std::string(stem) + (m ? "M" : "P")};
}

}  // namespace

// Sums FKosztyPraca over the PIT-11 records and caps the sum at a limit chosen by two conditions.
// "kilka" holds for a cost type of 2 or 4, or for more than one record with positive revenue;
// "dojazd" holds for type 3 or 4 without FDodatekZaRozlake. The result is never below the ticket
// sum. Example: sum 3000, one job with commuting gives limit 1668.72, and tickets of 2000 give
// 2000. A list with no PIT-11 gives 0.
double KosztyPracownicze(const TSQLDBObjectList& dochody) {
  double suma = 0, bilety = 0;
  int zPrzychodem = 0;
  bool kilka = false, dojazd = false;
  for (const auto& r : dochody) {
    const auto* p = As<TPIT_11>(r);
    if (!p) continue;
    suma += p->FKosztyPraca;
    bilety += p->FBiletyZaDojazdy;
    if (p->FKosztyUzyskaniaTyp == 2 || p->FKosztyUzyskaniaTyp == 4) kilka = true;
    if (p->FPrzychodPraca > 0 && ++zPrzychodem > 1) kilka = true;
    if ((p->FKosztyUzyskaniaTyp == 3 || p->FKosztyUzyskaniaTyp == 4) && !p->FDodatekZaRozlake) dojazd = true;
  }
  const double limit = kilka && dojazd ? 2502.56 : dojazd ? 1668.72 : kilka ? 2002.05 : 1335.00;
  return std::max(std::min(suma, limit), bilety);
}

OXNFormReportData& TPITFiller::DodajZalacznik(OXNFormReportData& d, const char* symbol, const std::string& tag,
                                              const std::string& desc) {
  OXNFormReportData& a = d.Appendixes().CreateAppendix(symbol, tag);
  a.AppendixDesc = desc;
  return a;
}

void TPITFiller::Fill(OXNFormReportData& declaration, const TPlannedDeclaration& plan) const {
  WithLoading(declaration, [&] {
    for (const TFillStep& s : plan.Steps) Run(declaration, s);
  });
}

// Every enumerator of TFillRoutine has a case here.
void TPITFiller::Run(OXNFormReportData& d, const TFillStep& s) const {
  switch (s.Routine) {
    case TFillRoutine::CelZlozenia: return WypelnijCelZlozenia(d);
    case TFillRoutine::SposobOpodatkowania: return WypelnijSposobOpodatkowania(d, s.Spouse, s.Separate, s.Joint);
    case TFillRoutine::DaneMalzonka: return WypelnijDaneMalzonka(d);
    case TFillRoutine::Dochody: return WypelnijDochody(d, s.Kind, s.Spouse, s.Own);
    case TFillRoutine::PIT36L: return WypelnijPIT36L(d, s.Spouse);
    case TFillRoutine::PIT28: return WypelnijPIT28(d, s.Spouse);
    case TFillRoutine::PIT28A: return WypelnijPIT28A(d, s.Spouse);
    case TFillRoutine::PIT28B: return WypelnijPIT28B(d, s.Spouse);
    case TFillRoutine::PIT38: return WypelnijPIT38(d, s.Spouse);
    case TFillRoutine::PIT39: return WypelnijPIT39(d, s.Spouse);
    case TFillRoutine::PITO: return WypelnijPITO(d, s.Kind, s.Joint, s.Spouse);
    case TFillRoutine::PITB: return WypelnijPITB(d, s.Kind, s.Spouse, s.Own);
    case TFillRoutine::PITM: return WypelnijPITM(d, s.Spouse, s.Own);
    case TFillRoutine::PITZG: return WypelnijPITZG(d, s.Spouse, s.Own);
  }
}

void TPITFiller::WypelnijDaneMalzonka(OXNFormReportData& d) const {
  // Does nothing when no spouse is chosen or no spouse data are held.
  if (!FFlags.Osoba[Malzonek].Wskazany || !FMalzonek) return;
  const TPITOsobaDane& m = *FMalzonek;
  auto& f = d.Fields();
  // A valid NIP is used first. Otherwise a valid PESEL is used, with NipSkrM1 set; with neither,
  // WNIP_M is cleared and both marks are false.
  if (Valid(&VXLib::CheckNIP, m.NIP)) {
    f.SetStrings("WNIP_M", m.NIP);
    f.SetBooleans("NipSkrM1", false);
    f.SetBooleans("NipSkrM2", true);
  } else {
    const bool pesel = Valid(&VXLib::CheckPESEL, m.PESEL);
    f.SetStrings("WNIP_M", pesel ? m.PESEL : std::string());
    f.SetBooleans("NipSkrM1", pesel);
    f.SetBooleans("NipSkrM2", false);
  }
  f.SetStrings("Nazwisko_M", m.Nazwisko);
  f.SetStrings("Imie_M", m.Imie);
  f.SetDates("DataUrodzenia_M", m.DataUrodzenia);
  const std::pair<const char*, const std::string*> adres[] = {
      {"Kraj_M", &m.Kraj},   {"Wojewodztwo_M", &m.Wojewodztwo}, {"Powiat_M", &m.Powiat},
      {"Gmina_M", &m.Gmina}, {"Ulica_M", &m.Ulica},             {"Dom_M", &m.Dom},
      {"Lokal_M", &m.Lokal}, {"Miejscowosc_M", &m.Miejscowosc}, {"Kod_M", &m.Kod},
      {"Poczta_M", &m.Poczta}};
  for (const auto& [name, value] : adres) f.SetStrings(name, *value);
}

void TPITFiller::WypelnijCelZlozenia(OXNFormReportData& d) const {
  // A value of CelZlozenia other than 0 or 1 leaves both boxes false.
  d.Fields().SetBooleans("Zlozenie", FAnswers.CelZlozenia == 0);
  d.Fields().SetBooleans("Korekta", FAnswers.CelZlozenia == 1);
}

void TPITFiller::WypelnijSposobOpodatkowania(OXNFormReportData& d, bool forSpouse, bool separate, bool joint) const {
  using S = TSposobOpodatkowania;
  const S s = FAnswers.SposobOpodatkowania;
  bool spo[4];
  // Separate wins over Joint. Without either, the answer counts only when the flags allow it:
  // Wspolnie chosen while RozliczenieWspolne is false leaves all four boxes false.
  if (separate) {
    spo[0] = true, spo[1] = spo[2] = spo[3] = false;
  } else if (joint) {
    spo[1] = true, spo[0] = spo[2] = spo[3] = false;
  } else {
    spo[0] = s == S::Indywidualnie;
    spo[1] = s == S::Wspolnie && FFlags.RozliczenieWspolne;
    spo[2] = s == S::IndywidualnieDead && FFlags.RozliczenieWspolne;
    spo[3] = s == S::SamWych && FFlags.RozliczenieOsobySamotnieWychowujacej;
  }
  auto& f = d.Fields();
  for (int i = 0; i < 4; ++i) f.SetBooleans("SpO" + std::to_string(i + 1), spo[i]);
  // On the spouse's own declaration the spouse's option goes into the single box, and the spouse's
  // box is cleared.
  if (forSpouse) {
    f.SetBooleans("SpArt29_4", FAnswers.OpcjeOpodatkowania[Malzonek]);
    f.SetBooleans("SpArt29_4_M", false);
  } else {
    f.SetBooleans("SpArt29_4", FAnswers.OpcjeOpodatkowania[Podatnik]);
    f.SetBooleans("SpArt29_4_M", FAnswers.OpcjeOpodatkowania[Malzonek]);
  }
  // Also fills the purpose of filing, so a PIT-37/PIT-36 plan needs no CelZlozenia step.
  WypelnijCelZlozenia(d);
}

void TPITFiller::Skladki(OXNFormReportData& d, TOsoba o, const std::string& sfx, const char* zdrowotne) const {
  const std::string z(zdrowotne);
  Add(d, "ZUSSpoleczne" + sfx, FAnswers.ZUS[o][zusSpoleczne]);
  Add(d, "ZUSSpoleczneZagr" + sfx, FAnswers.ZUS[o][zusSpoleczneZagraniczne]);
  Add(d, z + sfx, FAnswers.ZUS[o][zusZdrowotne]);
  Add(d, z + "Zagr" + sfx, FAnswers.ZUS[o][zusZdrowotneZagraniczne]);
}

void TPITFiller::WypelnijDochody(OXNFormReportData& d, int kind, bool spouse, bool own) const {
  const TOsoba o = spouse ? Malzonek : Podatnik;
  // "_M" is used only for the spouse's part of a joint declaration.
  const std::string sfx = spouse && !own ? "_M" : "";
  const bool pit36 = kind == 1;
  auto add = [&](const char* name, double v) { Add(d, name + sfx, v); };
  // An advance of PIT-36 is also among the advances paid.
  auto zaliczka = [&](const char* name, double v) {
    add(name, v);
    // On PIT-36 each advance due is also added to ZaliczkiWplacone. Advances written by plain add,
    // such as the rental ones, are not.
    if (pit36) Add(d, kZW, v);
  };
  for (const auto& r : FAnswers.Dochody[o]) {
    if (const auto* p = As<TPIT_11>(r)) {
      add("PrzychodP", p->FPrzychodPraca + p->FPrzychodyPracaAr22);
      add("KosztyP", p->FKosztyPracaNieLimitowane);
      zaliczka("NaleznaZaliczkaP", p->FZaliczkaPraca);
      add("PrzychodI", p->FPrzychodSpoldzielnia);
      zaliczka("NaleznaZaliczkaI", p->FZaliczkaSpoldzielnia);
      // Foreign pensions count only on PIT-36.
      if (pit36) {
        add("PrzychodI", p->FPrzychodEmeryturyZagraniczne);
        zaliczka("NaleznaZaliczkaI", p->FZaliczkaEmeryturyZagraniczne);
      }
      add("PrzychodI", p->FPrzychodAreszt);
      zaliczka("NaleznaZaliczkaI", p->FZaliczkaAreszt);
      add("PrzychodI", p->FPrzychodFP);
      zaliczka("NaleznaZaliczkaI", p->FZaliczkaFP);
      add("PrzychodZ", p->FPrzychodZlecenia);
      add("KosztyZ", p->FKosztyZlecenia);
      zaliczka("NaleznaZaliczkaZ", p->FZaliczkaZlecenia);
      add("PrzychodZ", p->FPrzychodPITR);
      add("KosztyZ", p->FKosztyPITR);
      zaliczka("NaleznaZaliczkaZ", p->FZaliczkaPITR);
      add("PrzychodPM", p->FPrzychodPrawa);
      add("KosztyPM", p->FKosztyPrawa);
      zaliczka("NaleznaZaliczkaPM", p->FZaliczkaPrawa);
      add("PrzychodI", p->FPrzychodAktywizacyjna);
      add("KosztyI", p->FKosztyAktywizacyjna);
      zaliczka("NaleznaZaliczkaI", p->FZaliczkaAktywizacyjna);
      add("PrzychodI", p->FPrzychodInne);
      zaliczka("NaleznaZaliczkaI", p->FZaliczkaInne);
      add("ZUSSpoleczne", p->FZUSSpoleczne);
      add("ZUSSpoleczneZagr", p->FZUSSpoleczneZagranica);
      add("Zdrowotne", p->FZUSZdrowotne);
      add("ZdrowotneZagr", p->FZUSZdrowotneZagranica);
    } else if (const auto* e = As<TPIT40A11A>(r)) {
      add("PrzychodE", e->FPrzychodEmerytury);
      // A PIT-11A record gives its advance. Any other record of this type gives the advance after
      // settlement.
      zaliczka("NaleznaZaliczkaE", e->FPIT11A ? e->FZaliczkaEmerytury : e->FZaliczkaPoRozliczeniu);
      add("PrzychodI", e->FPrzychodZasilki);
      zaliczka("NaleznaZaliczkaI", e->FZaliczkaZasilki);
      add("Zdrowotne", e->FZdrowotne);
      // This always goes into the unsuffixed field, even for the spouse's part.
      Add(d, "DoliczeniaDoPodatku", e->FZwrotZdrowotnego);
    } else if (!pit36) {
      continue;
    } else if (const auto* c = As<TPIT_8C>(r)) {
      if (c->FPrzychodyArt20Ust1 > 0.001) add("PrzychodI", c->FPrzychodyArt20Ust1);
    } else if (const auto* inne = As<TDochodInneZrodla>(r)) {
      const char* rodzaj = "I";
      // Flat-rate rental is left to PIT-28/A. Rental on the tax scale adds revenue and costs only,
      // with no advance.
      if (const auto* n = As<TDochodNajem>(r)) {
        if (n->FRyczalt) continue;
        add("PrzychodN", n->FPrzychod);
        add("KosztyN", n->FKoszty);
        continue;
      }
      if (const auto* rolna = As<TDochodDzialySpecjalneProdukcjiRolnej>(r)) {
        if (rolna->FPodatekLiniowy) continue;
        rodzaj = "PR";
      } else if (As<TDochodPrawaAutorskie>(r)) {
        rodzaj = "PM";
      }
      add((std::string("Przychod") + rodzaj).c_str(), inne->FPrzychod);
      add((std::string("Koszty") + rodzaj).c_str(), inne->FKoszty);
      add((std::string("NaleznaZaliczka") + rodzaj).c_str(), inne->FZaliczka);
      Add(d, kZW, inne->FWplaconeZaliczki);
    }
  }
  if (pit36) {
    const bool liniowy = FFlags.Osoba[o].PlaciZDzialalnosciPodatekLiniowy;
    // A person with a linear-tax business gets contributions on the PIT-36L instead.
    if (!liniowy) Skladki(d, o, sfx, "Zdrowotne");
    // The business advances are Put into NaleznaZaliczkaDG and into the monthly fields, replacing
    // what is there. The rental advances are then Added onto the same monthly fields, so the
    // rental part must come second.
    Put(d, "NaleznaZaliczkaDG" + sfx, FAnswers.SumaZaliczek(o, rzZaliczka));
    Add(d, kZW, FAnswers.SumaZaliczek(o, rzZaliczkaZaplacona));
    for (int m = 1; m <= 12; ++m)
      Put(d, "ZaliczkaNaPIT" + sfx + "_" + std::to_string(m), FAnswers.Zaliczki[o][rzZaliczka][m - 1]);
    Put(d, "NaleznaZaliczkaN" + sfx, FAnswers.SumaZaliczek(o, rzZaliczkaN));
    Add(d, kZW, FAnswers.SumaZaliczek(o, rzZaliczkaZaplaconaN));
    for (int m = 1; m <= 12; ++m)
      Add(d, "ZaliczkaNaPIT" + sfx + "_" + std::to_string(m), FAnswers.Zaliczki[o][rzZaliczkaN][m - 1]);
  }
  // Runs for every kind, after the loop, over the whole income list.
  Add(d, "KosztyP" + sfx, KosztyPracownicze(FAnswers.Dochody[o]));
}

void TPITFiller::WypelnijPIT36L(OXNFormReportData& d, bool spouse) const {
  const TOsoba o = spouse ? Malzonek : Podatnik;
  for (const auto& r : FAnswers.Dochody[o])
    if (const auto* rolna = As<TDochodDzialySpecjalneProdukcjiRolnej>(r); rolna && rolna->FPodatekLiniowy) {
      Add(d, "PrzychodDS", rolna->FPrzychod);
      Add(d, "KosztyDS", rolna->FKoszty);
      Add(d, "NaleznaZaliczkaDS", rolna->FZaliczka);
      Add(d, kZW, rolna->FWplaconeZaliczki);
    }
  // Contributions go here only for a person with a linear-tax business, mirroring the skip in
  // WypelnijDochody.
  if (FFlags.Osoba[o].PlaciZDzialalnosciPodatekLiniowy) Skladki(d, o, "", "ZUSZdrowotne");
  Put(d, "NaleznaZaliczka", FAnswers.SumaZaliczek(o, rzZaliczkaL));
  Add(d, kZW, FAnswers.SumaZaliczek(o, rzZaliczkaZaplaconaL));
  for (int m = 1; m <= 12; ++m) Put(d, "ZaliczkaNaPIT_" + std::to_string(m), FAnswers.Zaliczki[o][rzZaliczkaL][m - 1]);
}

void TPITFiller::WypelnijPIT28(OXNFormReportData& d, bool spouse) const {
  const TOsoba o = spouse ? Malzonek : Podatnik;
  const TPITPersonFlags& x = FFlags.Osoba[o];
  // Contributions go onto PIT-28 only when they went onto neither PIT-36 nor PIT-36L.
  if (!x.PlaciPodatekZDzialalnosciNaZasadachOgolnych && !x.PlaciZDzialalnosciPodatekLiniowy)
    Skladki(d, o, "", "Zdrowotne");
  Put(d, "RyczaltNalezny", FAnswers.SumaZaliczek(o, rzZaliczkaR));
  Add(d, "RyczaltWplacony", FAnswers.SumaZaliczek(o, rzZaliczkaZaplaconaR));
  // Slots 0 to 10 of the flat-rate advances fill RyczaltM1..RyczaltM11, and slot 11 fills
  // KwotaRyczaltu. The flat-rate rental rows are then added onto the same fields.
  for (int m = 1; m <= 11; ++m) Put(d, "RyczaltM" + std::to_string(m), FAnswers.Zaliczki[o][rzZaliczkaR][m - 1]);
  Put(d, "KwotaRyczaltu", FAnswers.Zaliczki[o][rzZaliczkaR][11]);
  Add(d, "RyczaltNalezny", FAnswers.SumaZaliczek(o, rzZaliczkaNR));
  Add(d, "RyczaltWplacony", FAnswers.SumaZaliczek(o, rzZaliczkaZaplaconaNR));
  for (int m = 1; m <= 11; ++m) Add(d, "RyczaltM" + std::to_string(m), FAnswers.Zaliczki[o][rzZaliczkaNR][m - 1]);
  Add(d, "KwotaRyczaltu", FAnswers.Zaliczki[o][rzZaliczkaNR][11]);
}

namespace {

// The months of a child's support by one person into "<prefix>CR_D<n>" or "<prefix><m>_D<n>".
void Miesiace(OXNFormReportData& row, const TDziecko& c, TOsoba o, const char* prefix, const std::string& n) {
  // The whole-year mark replaces the twelve month marks.
  const bool calyRok = o == Malzonek ? c.FMalzonekCalyRok : c.FPodatnikCalyRok;
  if (calyRok) {
    row.Fields().SetBooleans(std::string(prefix) + "CR_D" + n, true);
    return;
  }
  const bool* months = o == Malzonek ? c.Fm : c.Fp;
  for (int m = 1; m <= 12; ++m)
    row.Fields().SetBooleans(std::string(prefix) + std::to_string(m) + "_D" + n, months[m - 1]);
}

// The child's data go on row nr of the PIT/O "row". The count and the deductions are kept on the
// first PIT/O, "first". On the spouse's own declaration the spouse's months use P_ and the
// spouse's amount goes into OdlPd3_1. On a joint declaration the spouse's months use M_ and the
// spouse's amount goes into OdlPd3_2.
void WypelnijDziecko(OXNFormReportData& row, OXNFormReportData& first, const TDziecko& c, bool spouse, bool joint,
                     int nr) {
  const std::string n = std::to_string(nr);
  WithLoading(row, [&] {
    auto& f = row.Fields();
    f.SetStrings("PESEL_D" + n, c.FPESEL);
    f.SetStrings("Imie_D" + n, c.FImie);
    f.SetStrings("Nazwisko_D" + n, c.FNazwisko);
    f.SetDates("DataUrodzenia_D" + n, c.FDataUrodzenia);
    Miesiace(row, c, spouse ? Malzonek : Podatnik, "P_", n);
    if (joint) Miesiace(row, c, Malzonek, "M_", n);
  });
  WithLoading(first, [&] {
    first.Fields().SetIntegers("LiczbaDzieci", first.Fields().GetInteger("LiczbaDzieci") + 1);
    Add(first, "OdlPd3_1", spouse ? c.FMalzonekOdliczenie : c.FPodatnikOdliczenie);
    if (joint) Add(first, "OdlPd3_2", c.FMalzonekOdliczenie);
  });
}

void WypelnijDarowizne(OXNFormReportData& row, const TDarowizna& dar, bool spouse, bool joint, int nr) {
  const std::string n = std::to_string(nr);
  WithLoading(row, [&] {
    auto& f = row.Fields();
    f.SetStrings("Nazwa" + n, dar.FNazwa);
    f.SetStrings("Kraj" + n, dar.FKraj);
    f.SetStrings("Miejscowosc" + n, dar.FMiejscowosc);
    f.SetStrings("Ulica" + n, dar.FUlica);
    f.SetStrings("Dom" + n, dar.FNumerDomu);
    f.SetStrings("Lokal" + n, dar.FNumerLokalu);
    f.SetStrings("Kod" + n, dar.FKodPocztowy);
    f.SetStrings("Poczta" + n, dar.FPoczta);
    const auto* przelew = dynamic_cast<const TDarowiznaPrzelew*>(&dar);
    // Blood donations and transfers with FCel 0 go into group 1; every other donation goes into
    // group 2.
    const bool grupa1 = dynamic_cast<const TDarowiznaKrew*>(&dar) || (przelew && przelew->FCel == 0);
    const std::string g = grupa1 ? "OdlPrz1_" : "OdlPrz2_";
    const std::string a = nr == 1 ? "DarI" : "DarII";
    if (spouse) {
      Put(row, a + "1", dar.WartoscMalzonek());
      Add(row, g + "1", dar.WartoscMalzonek());
    } else {
      Put(row, a + "1", dar.WartoscPodatnik());
      Add(row, g + "1", dar.WartoscPodatnik());
      if (joint) {
        Put(row, a + "2", dar.WartoscMalzonek());
        Add(row, g + "2", dar.WartoscMalzonek());
      }
    }
  });
}

}  // namespace

void TPITFiller::WypelnijPITO(OXNFormReportData& d, int kind, bool joint, bool spouse) const {
  auto& zal = d.Appendixes();
  // An existing first PIT/O is reused, so each PITO step writes into the same attachment.
  OXNFormReportData* first = zal.GetAppendix(kPITO, 0);
  if (!first) first = &DodajZalacznik(d, kPITO, "", "PIT/O");
  constexpr double kInternetLimit = 760;
  WithLoading(*first, [&] {
    if (FAnswers.UlgaInternetowa) {
      // Each person's internet relief is capped at 760 (900 paid gives 760). The value is Put, not
      // added.
      const double m = std::min(FAnswers.InternetRazem(Malzonek), kInternetLimit);
      if (spouse) {
        Put(*first, "OdlPrz5_1", m);
      } else {
        Put(*first, "OdlPrz5_1", std::min(FAnswers.InternetRazem(Podatnik), kInternetLimit));
        if (joint) Put(*first, "OdlPrz5_2", m);
      }
    }
    if (FAnswers.UlgaRehabilitacyjna) {
      auto suma = [&](TOsoba o, const char* name) {
        for (const auto& r : FAnswers.Rehabilitacja[o])
          if (const auto* u = As<TUlgaRehabilitacyjna>(r)) Add(*first, name, u->Odliczenie());
      };
      if (spouse) {
        suma(Malzonek, "OdlPrz3_1");
      } else {
        suma(Podatnik, "OdlPrz3_1");
        if (joint) suma(Malzonek, "OdlPrz3_2");
      }
    }
  });
  // The PIT/O of Number, added when the declaration has fewer. The row follows from the counter, so a
  // PIT/O that the children added already takes the donations from its first row.
  auto attachment = [&](int number) -> OXNFormReportData& {
    // Adds one PIT/O when the number reaches the count. The counters below raise the number by at
    // most one per record.
    if (number >= zal.AppendixCount(kPITO)) DodajZalacznik(d, kPITO, "", "PIT/O");
    return *zal.GetAppendix(kPITO, number);
  };
  // A child or donation goes onto the spouse's own PIT/O by the spouse's amount, onto the taxpayer's own
  // by the taxpayer's; a joint declaration takes every one.
  auto skip = [&](double taxpayers, double spouses) {
    // The spouse's own declaration skips a zero spouse amount. The taxpayer's separate declaration
    // skips a zero taxpayer amount. A joint declaration skips none.
    if (spouse) return spouses == 0;
    return !joint && taxpayers == 0;
  };
  // A PIT-28's PIT/O (kind 5) gets no children.
  if (FAnswers.UlgaProrodzinna && kind != 5) {
    int c = 0;
    for (const auto& r : FAnswers.Dzieci) {
      const auto* child = As<TDziecko>(r);
      if (!child || skip(child->FPodatnikOdliczenie, child->FMalzonekOdliczenie)) continue;
      // Child c goes on row c % kPITODzieci + 1 of PIT/O number c / kPITODzieci. The totals always
      // go to the first PIT/O.
      OXNFormReportData& a = attachment(c / kPITODzieci);
      WypelnijDziecko(a, *zal.GetAppendix(kPITO, 0), *child, spouse, joint, c % kPITODzieci + 1);
      ++c;
    }
  }
  if (FAnswers.UlgaDarowizny) {
    int i = 0;
    for (const auto& r : FAnswers.Darowizny) {
      const auto* dar = As<TDarowizna>(r);
      if (!dar || skip(dar->WartoscPodatnik(), dar->WartoscMalzonek())) continue;
      WypelnijDarowizne(attachment(i / kPITODarowizny), *dar, spouse, joint, i % kPITODarowizny + 1);
      ++i;
    }
  }
}

void TPITFiller::WypelnijPITB(OXNFormReportData& d, int kind, bool spouse, bool own) const {
  const TOsoba o = spouse ? Malzonek : Podatnik;
  const TCzesc czesc = Czesc("PITB", spouse, own);
  int spolki = 0, dzialalnosci = 0;
  for (const auto& r : FAnswers.Dochody[o]) {
    const auto* b = As<TDziałalnośćWszystko>(r);
    // Kind 1 takes businesses on general rules and kind 2 the linear-tax ones; any other kind
    // takes none.
    if (!b || (kind == 1 ? !b->ZasadyOgolne() : !(kind == 2 && b->FPodatekLiniowy))) continue;
    // Each record takes a row of its own; partnerships and sole businesses fill their rows of the
    // person part's PIT/B series apart, and a new PIT/B follows when the rows of its kind are full.
    int& k = b->FSpolka ? spolki : dzialalnosci;
    const int wiersze = b->FSpolka ? kPITBWierszeSpolek : kPITBWierszeDzialalnosci;
    const int number = k / wiersze;
    const std::string n = std::to_string(k % wiersze + 1);
    ++k;
    // The attachment is looked up by the part's tag and the row counter's number, and created when
    // missing.
    OXNFormReportData* a = d.Appendixes().GetAppendix(kPITB, czesc.Tag, number);
    if (!a) a = &DodajZalacznik(d, kPITB, czesc.Tag, czesc.Desc);
    WithLoading(*a, [&] {
      auto& f = a->Fields();
      if (b->FSpolka) {
        f.SetStrings("NazwaSpolki" + n, b->FNazwa);
        // The share is held as a fraction and written as a percentage: 0.25 gives 25.
        f.SetDoubles("Udzial" + n, b->FUdzial * 100);
        f.SetStrings("FNIPS" + n, b->FNIP);
        f.SetStrings("RegonS" + n, b->FREGON);
        f.SetStrings("MiejsceProwadzeniaS" + n, b->FMiejsceProwadzenia);
        Put(*a, "PrzychodS" + n, b->FPrzychod);
        Put(*a, "KosztyS" + n, b->FKoszty);
      } else {
        f.SetStrings("Rodzaj" + n, b->FRodzajDzialalnosci);
        f.SetStrings("Regon" + n, b->FREGON);
        f.SetStrings("MiejsceProwadzenia" + n, b->FMiejsceProwadzenia);
        Put(*a, "Przychod" + n, b->FPrzychod);
        Put(*a, "Koszty" + n, b->FKoszty);
      }
    });
  }
}

void TPITFiller::WypelnijPITM(OXNFormReportData& d, bool spouse, bool own) const {
  const TCzesc czesc = Czesc("PITM", spouse, own);
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik]) {
    const auto* c = As<TDochodDziecka>(r);
    if (!c) continue;
    // Each child's income record gets a PIT/M of its own.
    OXNFormReportData& a = DodajZalacznik(d, kPITM, czesc.Tag, czesc.Desc);
    WithLoading(a, [&] {
      Put(a, "Przychod1", c->FPrzychodRenty);
      Put(a, "Zaliczka1", c->FZaliczkaRenty);
      Put(a, "Przychod2", c->FPrzychodNajem);
      Put(a, "Koszty2", c->FKosztyNajem);
      Put(a, "Zaliczka2", c->FZaliczkaNajem);
      Put(a, "Przychod3", c->FPrzychodPrawa);
      Put(a, "Koszty3", c->FKosztyPrawa);
      Put(a, "Zaliczka3", c->FZaliczkaPrawa);
      Put(a, "Przychod4", c->FPrzychodInne);
      Put(a, "Koszty4", c->FKosztyInne);
      Put(a, "Zaliczka4", c->FZaliczkaInne);
      a.Fields().SetBooleans("P1", c->FPozytki == 0);
      a.Fields().SetBooleans("P2", c->FPozytki == 1);
    });
  }
}

void TPITFiller::WypelnijPITZG(OXNFormReportData& d, bool spouse, bool own) const {
  using Z = TDochodZagraniczny;
  const TCzesc czesc = Czesc("PITZG", spouse, own);
  const std::string sfx = spouse && !own ? "_M" : "";
  static constexpr const char* kTotals[6] = {"P", "DG", "Z", "N", "PM", "I"};
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik]) {
    const auto* z = As<Z>(r);
    if (!z) continue;
    // Each foreign-income record gets a PIT/ZG of its own. A method other than 0 or 1 fills only
    // the country.
    OXNFormReportData& a = DodajZalacznik(d, kPITZG, czesc.Tag, czesc.Desc);
    WithLoading(a, [&] {
      a.Fields().SetStrings("Kraj", z->FKraj);
      a.Fields().SetStrings("KodK", z->FKodKraju);
      if (z->FMetodaOpodatkowania == 0) {
        for (int k = 0; k < 6; ++k) Put(a, "P36D1L" + std::to_string(k + 1), z->Dochod(static_cast<Z::TRodzaj>(k)));
      } else if (z->FMetodaOpodatkowania == 1) {
        // Method 1 also adds the revenue and costs of each kind into the declaration's totals.
        // kTotals maps the kind index to a field stem; k = 1 gives "PrzychodDG" plus the suffix.
        for (int k = 0; k < 6; ++k) {
          Put(a, "P36D2L" + std::to_string(k + 1), z->Dochod(static_cast<Z::TRodzaj>(k)));
          Add(d, std::string("Przychod") + kTotals[k] + sfx, z->FPrzychod[k]);
          Add(d, std::string("Koszty") + kTotals[k] + sfx, z->FKoszty[k]);
        }
        for (int k = 0; k < 6; ++k) Put(a, "P36PL" + std::to_string(k + 1), z->FPodatek[k]);
      }
    });
  }
}

void TPITFiller::WypelnijPIT28A(OXNFormReportData& d, bool spouse) const {
  OXNFormReportData* najem = nullptr;
  bool pierwsza = true;
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik]) {
    if (const auto* b = As<TDziałalnośćWszystko>(r); b && b->FRyczalt && !b->FSpolka) {
      // The first flat-rate business reuses the rental PIT-28/A only when a rental record came
      // before it; later businesses each get a new PIT-28/A.
      OXNFormReportData& a = pierwsza && najem ? *najem : DodajZalacznik(d, kPIT28A, "", "");
      pierwsza = false;
      a.Fields().SetStrings("Rodzaj", b->FRodzajDzialalnosci);
      a.Fields().SetStrings("Regon", b->FREGON);
      a.Fields().SetStrings("MiejsceProwadzenia", b->FMiejsceProwadzenia);
      Put(a, "PrzychodD3", b->FPrzychod3);
      Put(a, "PrzychodD55", b->FPrzychod55);
      Put(a, "PrzychodD85", b->FPrzychod85);
      Put(a, "PrzychodD10", b->FPrzychod10);
      Put(a, "PrzychodD17", b->FPrzychod17);
      Put(a, "PrzychodD20", b->FPrzychod20);
    } else if (const auto* n = As<TDochodNajem>(r); n && n->FRyczalt) {
      // A single PIT-28/A, marked "Najem", collects all flat-rate rental revenue in PrzychodN85.
      if (!najem) {
        najem = &DodajZalacznik(d, kPIT28A, "", "");
        najem->Fields().SetStrings("Rodzaj", "Najem");
      }
      Add(*najem, "PrzychodN85", n->FPrzychod);
    }
  }
}

void TPITFiller::WypelnijPIT28B(OXNFormReportData& d, bool spouse) const {
  int k = 0;
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik]) {
    const auto* b = As<TDziałalnośćWszystko>(r);
    if (!b || !b->FRyczalt || !b->FSpolka) continue;
    // Partnership k goes onto PIT-28/B number k / 2, so each attachment takes two.
    OXNFormReportData* a = d.Appendixes().GetAppendix(kPIT28B, k / 2);
    if (!a) a = &DodajZalacznik(d, kPIT28B, "", "");
    const std::string n = std::to_string(k + 1);
    ++k;
    auto& f = a->Fields();
    f.SetStrings("NazwaSpolki" + n, b->FNazwa);
    f.SetStrings("FNIP" + n, b->FNIP);
    f.SetStrings("Regon" + n, b->FREGON);
    f.SetStrings("MiejsceProwadzenia" + n, b->FMiejsceProwadzenia);
    f.SetStrings("Rodzaj" + n, b->FRodzajDzialalnosci);
    f.SetDoubles("Udzial" + n, b->FUdzial * 100);
    Put(*a, "PrzychodSpolki" + n, b->PrzychodRazem());
    Put(*a, "PrzychodD3_S" + n, b->FPrzychod3);
    Put(*a, "PrzychodD55_S" + n, b->FPrzychod55);
    Put(*a, "PrzychodD85_S" + n, b->FPrzychod85);
    Put(*a, "PrzychodD10_S" + n, b->FPrzychod10);
    Put(*a, "PrzychodD17_S" + n, b->FPrzychod17);
    Put(*a, "PrzychodD20_S" + n, b->FPrzychod20);
  }
}

void TPITFiller::WypelnijPIT38(OXNFormReportData& d, bool spouse) const {
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik])
    if (const auto* c = As<TPIT_8C>(r)) {
      Add(d, "Przychod", c->FPrzychody);
      // Other costs are counted with the costs.
      Add(d, "Koszty", c->FKoszty + c->FInneKoszty);
      Add(d, "PrzychodI", c->FPrzychodyG);
      Add(d, "KosztyI", c->FKosztyG);
    }
}

double DochodZwolniony(const TDochodZbycieNieruchomosciPIT39& s) {
  // The exempt share of the income is the share of the revenue spent on housing; no revenue, no share.
  if (s.FPrzychod <= 0) return 0;
  // Example: revenue 100000, costs 40000, depreciation 0 and housing spending 50000 give 60000 ×
  // 50000 / 100000 = 30000 exempt.
  return (s.FPrzychod - s.FKoszty - s.FAmortyzacja) * s.FWydatkiMieszkaniowe / s.FPrzychod;
}

void TPITFiller::WypelnijPIT39(OXNFormReportData& d, bool spouse) const {
  for (const auto& r : FAnswers.Dochody[spouse ? Malzonek : Podatnik])
    if (const auto* s = As<TDochodZbycieNieruchomosciPIT39>(r)) {
      Add(d, "Przychod", s->FPrzychod);
      Add(d, "Koszty", s->FKoszty);
      Add(d, "Amortyzacja", s->FAmortyzacja);
      Add(d, "DochodZwolniony", DochodZwolniony(*s));
    }
}

}  // namespace kv::pit
