// A payslip line's figures record: equal to the getters, refused where they are, and never stale: every
// input of the figures (the line's amounts and switches, its payroll's payment date, the payroll it lies
// under) changed after a read shows at the next read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/DateUtils.h"
#include "core/Variant.h"
#include "domain/Place.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv {
namespace {

using test::DomainTest;
using test::MessageOf;
using TFigures = TListaPlacPracownik::TFigures;

// D turns a year, month and day into a TDate through EncodeDate, so payment dates read as plain
// calendar dates, for example D(2008, 3, 31) for the March 2008 payroll.
TDate D(int y, int m, int d) { return EncodeDate(y, m, d); }

// Two records count as the same only when their bytes match, so every figure must be
// bit-identical. Unlike ==, this treats 0.0 and -0.0 as different. A later read that matches an
// earlier one to within rounding still fails.
bool SameFigures(const TFigures& a, const TFigures& b) { return std::memcmp(&a, &b, sizeof(TFigures)) == 0; }

// The figures by their names, for the messages of a failed comparison.
std::string Describe(const TFigures& f) {
  // The record is walked as one run of doubles starting at Etat. This relies on Etat being its
  // first member and on every member being a double, the same layout the static_assert in
  // RecordEqualsTheGetters counts on.
  const double* values = &f.Etat;
  std::string text;
  // The count is sizeof(TFigures) / sizeof(double). std::to_string prints six decimals, so two
  // figures that differ further down look alike in a failure message even though SameFigures told
  // them apart.
  for (size_t i = 0; i < sizeof(TFigures) / sizeof(double); ++i) text += std::to_string(values[i]) + " ";
  return text;
}

// Each payroll is built as a chain of year, month and payroll nodes through DomainTest's Stored.
// The payroll's payment date is the input that selects the rates.
class PayslipFiguresTest : public DomainTest {
 protected:
  // For Payroll("2008", D(2008, 3, 31)), a year node "Y2008" with FRok 2008 is stored at the root.
  // A month node "M" with FMiesiac 3 goes under it, and a payroll "L" dated 2008-03-31 goes under
  // that month. Separate keys give separate year nodes per call.
  TListaPlac& Payroll(const std::string& key, TDate payment) {
    auto& rok = Stored<TPlaceRok>(nullptr, "Y" + key, [&](TPlaceRok& r) { r.FRok = YearOf(payment); });
    auto& miesiac = Stored<TPlaceMiesiac>(&rok, "M", [&](TPlaceMiesiac& m) { m.FMiesiac = MonthOf(payment); });
    return Stored<TListaPlac>(&miesiac, "L", [&](TListaPlac& l) { l.FDataWyplaty = payment; });
  }
  // A line in which every input of the figures counts: contributions charged, the relief applied, a job
  // fraction of 1/1.
  static void Fill(TListaPlacPracownik& p) {
    // With this baseline (3000.00 base pay, social contributions charged, 111.25 costs, 18 % tax,
    // 48.90 relief applied, full time), the March 2008 line pays out 2159.72, as
    // RecordEqualsTheGetters checks.
    p.FPlacaZasadnicza = 3000.00;
    p.FZUSNaliczSpoleczne = true;
    p.FKosztyUzyskaniaPracownika = 111.25;
    p.FStawkaPodatku = 18;
    p.FUlgaPodatkowaPracownika = 48.90;
    p.FUlgaPodatkowaUwzglednij = true;
    p.FEtatLicznik = 1;
    p.FEtatMianownik = 1;
  }
  // Line stores a payslip line under the given node. Fill gives it the baseline, and the optional
  // change then alters it, so each case differs from the baseline only by what change does.
  TListaPlacPracownik& Line(TNode& payroll, const std::string& key,
                            const std::function<void(TListaPlacPracownik&)>& change = {}) {
    return Stored<TListaPlacPracownik>(&payroll, key, [&](TListaPlacPracownik& p) {
      Fill(p);
      // change runs after Fill, so anything it sets overrides Fill's value for the same field.
      if (change) change(p);
    });
  }
};

// Three lines sit under March 2008: the baseline, one without social contributions, and one with
// most other amounts set and the relief switched off. A fourth, baseline line sits under July
// 2007, which has other rates.
TEST_F(PayslipFiguresTest, RecordEqualsTheGetters) {
  TListaPlac& march = Payroll("2008", D(2008, 3, 31));
  TListaPlac& july = Payroll("2007", D(2007, 7, 31));
  TListaPlacPracownik* lines[] = {
      &Line(march, "worked"),
      &Line(march, "no contributions", [](TListaPlacPracownik& p) { p.FZUSNaliczSpoleczne = false; }),
      &Line(march, "everything", [](TListaPlacPracownik& p) {
        p.FPremia = 250;
        p.FWynagrodzenieChorobowe = 120;
        p.FZasilekChorobowy = 80;
        p.FKomornik = 200;
        p.FDodatekNZ1 = 50;
        p.FNadplataPIT40 = 12;
        p.FDoWyplatyPrzelew = 1000;
        p.FUlgaPodatkowaUwzglednij = false;
      }),
      &Line(july, "july 2007"),
  };
  // For each line, Figures() is read once and every field is compared with its getter, which
  // computes that figure on its own.
  for (const TListaPlacPracownik* p : lines) {
    const TFigures f = p->Figures();
    // Each row pairs a figure's name with its value from the record and from the matching getter.
    // The name appears only in failure messages.
    struct Figure {
      const char* name;
      double record, getter;
    } figures[] = {
        {"Etat", f.Etat, p->GetEtat()},
        {"RazemWynagrodzenie", f.RazemWynagrodzenie, p->GetRazemWynagrodzenie()},
        {"RazemInnePotracenia", f.RazemInnePotracenia, p->GetRazemInnePotracenia()},
        {"RazemDodatkiNZ", f.RazemDodatkiNZ, p->GetRazemDodatkiNZ()},
        {"RazemDodatkiNZP", f.RazemDodatkiNZP, p->GetRazemDodatkiNZP()},
        {"RazemInneDodatki", f.RazemInneDodatki, p->GetRazemInneDodatki()},
        {"ZUSPodstawaNaUbezbiecznieSpoleczne", f.ZUSPodstawaNaUbezbiecznieSpoleczne,
         p->GetZUSPodstawaNaUbezbiecznieSpoleczne()},
        {"ZUSEmerytalnePracownika", f.ZUSEmerytalnePracownika, p->GetZUSEmerytalnePracownika()},
        {"ZUSEmerytalnePracodawcy", f.ZUSEmerytalnePracodawcy, p->GetZUSEmerytalnePracodawcy()},
        {"ZUSRentowePracownika", f.ZUSRentowePracownika, p->GetZUSRentowePracownika()},
        {"ZUSRentowePracodawcy", f.ZUSRentowePracodawcy, p->GetZUSRentowePracodawcy()},
        {"ZUSChorobowe", f.ZUSChorobowe, p->GetZUSChorobowe()},
        {"ZUSFunduszPracy", f.ZUSFunduszPracy, p->GetZUSFunduszPracy()},
        {"ZUSFGSP", f.ZUSFGSP, p->GetZUSFGSP()},
        {"ZUSRazemSpolecznePracownika", f.ZUSRazemSpolecznePracownika, p->GetZUSRazemSpolecznePracownika()},
        {"ZUSRazemSpolecznePracodawcy", f.ZUSRazemSpolecznePracodawcy, p->GetZUSRazemSpolecznePracodawcy()},
        {"ZUSRazemSpoleczne", f.ZUSRazemSpoleczne, p->GetZUSRazemSpoleczne()},
        {"DochodDoOpodatkowania", f.DochodDoOpodatkowania, p->GetDochodDoOpodatkowania()},
        {"Zaliczka", f.Zaliczka, p->GetZaliczka()},
        {"ZaliczkaPotracona", f.ZaliczkaPotracona, p->GetZaliczkaPotracona()},
        {"ZUSZdrowotnePodstawa", f.ZUSZdrowotnePodstawa, p->GetZUSZdrowotnePodstawa()},
        {"ZUSZdrowotne", f.ZUSZdrowotne, p->GetZUSZdrowotne()},
        {"ZUSZdrowotneDoOdliczenia", f.ZUSZdrowotneDoOdliczenia, p->GetZUSZdrowotneDoOdliczenia()},
        {"ZUSZdrowotneFinansowanePrzezUbezpieczonego", f.ZUSZdrowotneFinansowanePrzezUbezpieczonego,
         p->GetZUSZdrowotneFinansowanePrzezUbezpieczonego()},
        {"ZUSZdrowotneOdliczone", f.ZUSZdrowotneOdliczone, p->GetZUSZdrowotneOdliczone()},
        {"PodatekDochodowyDoWplaty", f.PodatekDochodowyDoWplaty, p->GetPodatekDochodowyDoWplaty()},
        {"WyplatyZUS", f.WyplatyZUS, p->GetWyplatyZUS()},
        {"PotraceniaRazem", f.PotraceniaRazem, p->GetPotraceniaRazem()},
        {"DoWyplaty", f.DoWyplaty, p->GetDoWyplaty()},
        {"DoWyplatyGotowka", f.DoWyplatyGotowka, p->GetDoWyplatyGotowka()},
    };
    // Compilation stops if TFigures gains or loses a double without a row being added or removed
    // here, so every figure in the record is checked against a getter.
    static_assert(sizeof(figures) / sizeof(figures[0]) == sizeof(TFigures) / sizeof(double));
    // EXPECT_EQ compares the doubles exactly, so the record and the getter must give the same
    // value, not merely a close one.
    for (const Figure& x : figures) EXPECT_EQ(x.record, x.getter) << p->Key() << ": " << x.name;
  }
  // The baseline March 2008 line: net pay 2159.72, to within 1e-9.
  EXPECT_NEAR(lines[0]->Figures().DoWyplaty, 2159.72, 1e-9);
  // July 2007: the employee's disability rate of 3.5 %.
  EXPECT_NEAR(lines[3]->Figures().ZUSRentowePracownika, 105.00, 1e-9);
}

// A line stored at the root has no payroll above it, so there is no payment date to select rates
// from.
TEST_F(PayslipFiguresTest, RecordIsRefusedWithoutRates) {
  auto& stray = Stored<TListaPlacPracownik>(nullptr, "stray", [](TListaPlacPracownik& p) { Fill(p); });
  // Figures() must fail with the same message a single getter gives.
  EXPECT_EQ(MessageOf([&] { stray.Figures(); }), MessageOf([&] { stray.GetZUSZdrowotne(); }));
  // The check against "(no exception)" makes sure the calls really threw. Two equal messages would
  // also come from two calls that both succeeded.
  EXPECT_NE(MessageOf([&] { stray.Figures(); }), "(no exception)");
  // No rates are registered for 2009 here. The refusal names the year.
  TListaPlacPracownik& later = Line(Payroll("2009", D(2009, 3, 31)), "P");
  EXPECT_EQ(MessageOf([&] { later.Figures(); }), "Brak stawek dla roku 2009.");
}

// Every stored input of the figures, changed through its published name on a line being edited whose
// figures were read before: the figures after the change are those of a line made with the change from the
// start, and they differ from the figures before it (so a remembered figure would show).
TEST_F(PayslipFiguresTest, EveryChangedInputShowsAtTheNextRead) {
  // Every change below is applied to this one line. It always starts from Fill's baseline because
  // each edit is cancelled at the end of its pass.
  TListaPlac& payroll = Payroll("2008", D(2008, 3, 31));
  TListaPlacPracownik& line = Line(payroll, "edited");
  // Each value differs from the baseline, for example base pay 3100 against 3000, tax rate 19
  // against 18, a job fraction of 3/4 against 1/1, and the two switches turned off.
  struct Change {
    const char* field;
    Variant value;
  } changes[] = {
      {"PlacaZasadnicza", Variant(3100.0)},      {"DodatekFunkcyjny", Variant(100.0)},
      {"Premia", Variant(250.0)},                {"DodatekStazowy", Variant(90.0)},
      {"Akord", Variant(70.0)},                  {"DodatekI", Variant(10.0)},
      {"DodatekII", Variant(20.0)},              {"DodatekIII", Variant(30.0)},
      {"DodatekIV", Variant(40.0)},              {"Urlop", Variant(300.0)},
      {"WynagrodzenieChorobowe", Variant(120.0)}, {"ZasilekChorobowy", Variant(80.0)},
      {"ZasilekOpiekunczy", Variant(15.5)},      {"ZasilekMaciezynski", Variant(60.0)},
      {"UrlopWychowawczy", Variant(45.0)},       {"Komornik", Variant(200.0)},
      {"Alimenty", Variant(350.0)},              {"DoplataDoPIT40", Variant(25.0)},
      {"DodatekNZ1", Variant(50.0)},             {"DodatekNZ2", Variant(35.0)},
      {"NadplataPIT40", Variant(12.0)},          {"DodatekNZP1", Variant(9.0)},
      {"DodatekNZP2", Variant(8.0)},             {"KosztyUzyskaniaPracownika", Variant(139.06)},
      {"UlgaPodatkowaPracownika", Variant(10.0)}, {"StawkaPodatku", Variant(19.0)},
      {"DoWyplatyPrzelew", Variant(1000.0)},     {"EtatLicznik", Variant(3)},
      {"EtatMianownik", Variant(4)},             {"ZUSNaliczSpoleczne", Variant(false)},
      {"UlgaPodatkowaUwzglednij", Variant(false)},
  };
  // made numbers the reference lines "fresh0", "fresh1", … so that each change gets a line of its
  // own under the same payroll.
  int made = 0;
  for (const Change& c : changes) {
    auto set = ChildrenOf(payroll);
    // BeginEdit hands back the line as it is being edited, and the cast to the line's type throws
    // std::bad_cast if it is anything else. All reads and changes below go through this edited
    // copy.
    auto& edited = dynamic_cast<TListaPlacPracownik&>(*set->BeginEdit(line.ID()));
    // Figures are read before the change, so any figure remembered from this read would be there
    // to go stale.
    const TFigures before = edited.Figures();
    edited.SetFieldValue(c.field, c.value);
    const TFigures after = edited.Figures();
    // The reference is a new line with the same change made from the start, under the same payroll
    // and so with the same rates.
    const TFigures fresh = Line(payroll, "fresh" + std::to_string(made++), [&](TListaPlacPracownik& p) {
                             p.SetFieldValue(c.field, c.value);
                           }).Figures();
    EXPECT_TRUE(SameFigures(after, fresh)) << c.field << "\n" << Describe(after) << "\n" << Describe(fresh);
    // Each change must move at least one figure. Otherwise the comparison with the fresh line
    // would pass even if the figures never followed the change.
    EXPECT_FALSE(SameFigures(before, after)) << c.field;
    // The single figures read the same as the record.
    EXPECT_EQ(edited.GetDoWyplaty(), fresh.DoWyplaty) << c.field;
    EXPECT_EQ(edited.GetEtat(), fresh.Etat) << c.field;
    // Cancelling the edit puts the line back to the baseline before the next change. Without this,
    // the changes would pile up and no longer match their fresh line.
    set->CancelUpdates(true);
  }
}

// The payment date selects the rates. Changed after a read, by an applied edit of the payroll or by an
// assignment to the payroll as it stands, the line's figures follow; a year without rates is refused rather
// than answered from before.
TEST_F(PayslipFiguresTest, AnotherPaymentDateShowsAtTheNextRead) {
  // Only IDs are kept. The payroll and line lambdas fetch the nodes from the tree at every call,
  // so each read sees whatever the tree holds after an edit is applied.
  const TGUID payrollID = Payroll("2008", D(2008, 3, 31)).ID();
  auto payroll = [&]() -> TListaPlac& { return dynamic_cast<TListaPlac&>(*FTree->GetNode(payrollID, false, false)); };
  const TGUID lineID = Line(payroll(), "P").ID();
  auto line = [&]() -> TListaPlacPracownik& {
    return dynamic_cast<TListaPlacPracownik&>(*FTree->GetNode(lineID, false, false));
  };
  // The reference is a line with the same inputs under a payroll dated 2006-03-31.
  const TFigures of2006 = Line(Payroll("2006", D(2006, 3, 31)), "P").Figures();
  const TFigures of2008 = line().Figures();
  // The test stops here if 2006 and 2008 give identical figures, because the checks below could
  // then not tell which year's rates were used.
  ASSERT_FALSE(SameFigures(of2006, of2008));

  {
    // The payroll is edited in the set of its month's children, since that is where it is stored.
    auto set = ChildrenOf(payroll().PlaceMiesiac());
    auto& edited = dynamic_cast<TListaPlac&>(*set->BeginEdit(payrollID));
    edited.SetFieldValue("DataWyplaty", Variant::Date(D(2006, 3, 31)));
    // Applying the edit stores the new date. The line itself is never touched; only the payroll
    // above it changes.
    set->ApplyUpdates(true);
  }
  EXPECT_EQ(payroll().FDataWyplaty, D(2006, 3, 31));
  // The line's figures must now be those of the 2006 line.
  EXPECT_TRUE(SameFigures(line().Figures(), of2006)) << Describe(line().Figures()) << "\n" << Describe(of2006);
  EXPECT_EQ(line().GetZUSZdrowotne(), of2006.ZUSZdrowotne);

  // This time the date is assigned directly to the stored payroll, with no edit set at all. The
  // figures must still follow it.
  payroll().FDataWyplaty = D(2008, 3, 31);
  EXPECT_TRUE(SameFigures(line().Figures(), of2008));
  EXPECT_EQ(line().GetZUSRentowePracownika(), of2008.ZUSRentowePracownika);

  // For 2009, which has no rates, both the record and a single getter must refuse. Neither may
  // answer with the 2008 figures read just before.
  payroll().FDataWyplaty = D(2009, 3, 31);
  EXPECT_EQ(MessageOf([&] { line().Figures(); }), "Brak stawek dla roku 2009.");
  EXPECT_EQ(MessageOf([&] { line().GetZUSEmerytalnePracownika(); }), "Brak stawek dla roku 2009.");
}

// A line moved under a payroll of another payment date gives that payroll's figures, while it is being
// edited and once the move is stored.
TEST_F(PayslipFiguresTest, LineMovedUnderAnotherPayrollShowsItsRates) {
  TListaPlac& march2008 = Payroll("2008", D(2008, 3, 31));
  TListaPlac& july2007 = Payroll("2007", D(2007, 7, 31));
  // The reference figures come from a baseline line under July 2007.
  const TFigures of2007 = Line(july2007, "reference").Figures();
  // The line that will be moved starts under March 2008 with the same baseline inputs.
  const TGUID lineID = Line(march2008, "P").ID();
  auto stored = [&]() -> TListaPlacPracownik& {
    return dynamic_cast<TListaPlacPracownik&>(*FTree->GetNode(lineID, false, false));
  };
  const TFigures of2008 = stored().Figures();
  // The two payrolls must give different figures, or the move could not be seen.
  ASSERT_FALSE(SameFigures(of2007, of2008));

  auto set = ChildrenOf(march2008);
  auto& moved = dynamic_cast<TListaPlacPracownik&>(*set->BeginEdit(lineID));
  // Before the move, the edited copy still gives March 2008 figures.
  EXPECT_TRUE(SameFigures(moved.Figures(), of2008));
  // SetParent changes the edited copy's parent only. The stored line stays under March 2008 until
  // the edit is applied.
  moved.SetParent(july2007);
  // While the edit is open, the copy must already use July 2007's rates.
  EXPECT_TRUE(SameFigures(moved.Figures(), of2007)) << Describe(moved.Figures()) << "\n" << Describe(of2007);
  // Applying the edit stores the move. stored() then fetches the line afresh by its ID.
  set->ApplyUpdates(true);
  EXPECT_EQ(stored().ParentID(), july2007.ID());
  EXPECT_TRUE(SameFigures(stored().Figures(), of2007)) << Describe(stored().Figures()) << "\n" << Describe(of2007);
}

}  // namespace
}  // namespace kv
