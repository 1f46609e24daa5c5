// The payroll return and employee statement builders through the filled form's builder hook, on books of
// hand-computed lists, individual lists and bills: PIT-4 of a month and the sum of the months against PIT-4R,
// under either assignment of lists to periods; PIT-11, PIT-11/8B and PIT-40 of one employee matched by
// name, NIP or PESEL; the pay card's columns and payment dates, and its loading bracket, whose closing
// recalculation's error reaches the caller.
#include <gtest/gtest.h>

#include <map>

#include "builders/PayrollBuilders.h"
#include "builders/tests/PayrollFixture.h"
#include "lists/Documents.h"
#include "vx/VXLibNumbers.h"

namespace kv::test {
namespace {

constexpr double kCent = 0.001;

TDateTime At(int y, int m, int d, double dayFraction = 0) { return EncodeDate(y, m, d) + dayFraction; }

class PayrollBuildersTest : public PayrollTest {
 protected:
  // The books of 2011 of a firm: lists of March (type 1 approved on the 31st in the evening; type 3 paid on
  // 5 April, its summary on its appendix page), of April (type 2; without contributions), of December (type 2
  // paid on 5 January 2012); an individual list of March dated 2 April; three bills (31 March at noon,
  // 15 March, 1 April). Jan Kowalski (NIP 1234567890, PESEL 80010112345) stands in several of them.
  TPracownik& Books(TKlient& k) {
    TPracownik& jan = NewEmployee(k, "Kowalski", "Jan", "123 456 78 90", "80010112345");
    TPracownik& anna = NewEmployee(k, "Nowak", "Anna", "", "");
    const TRow jan1{1, "Kowalski Jan", "", {{"RazemPrzychod", 3000}, {"KosztyUzyskania", 111.25},
                                            {"PodatekDoWplaty", 200}, {"Emerytalne", 292.80}, {"Rentowe", 45},
                                            {"Chorobowe", 73.50}, {"ZdrowotneDoOdliczenia", 200}}};
    const TRow anna1{2, "Nowak Anna", "", {{"RazemPrzychod", 2000}, {"PodatekDoWplaty", 100}}};
    StoreList(k, kListaPlac1, [&](TFormReportFields& f) {
      f.SetIntegers("Rok", 2011);
      f.SetIntegers("Miesiac", 3);
      f.SetDates("DataZatwierdzenia", At(2011, 3, 31, 0.75));
      jan1.WriteTo(f);
      anna1.WriteTo(f);
      f.SetCurrencies("RazemPrzychod12", 5000);
      f.SetCurrencies("Emerytalne12", 488);
      f.SetCurrencies("Rentowe12", 75);
      f.SetCurrencies("Chorobowe12", 122.50);
      f.SetCurrencies("PodatekDoWplaty12", 300);
    });
    // Jan is matched on the type 3 list by his NIP written with hyphens.
    const TRow jan3{2, "Kowalski J.", "123-456-78-90", {{"RazemPrzychod", 2000}, {"KosztyUzyskania", 111.25},
                                                      {"PodatekDoWplaty", 100}, {"Emerytalne", 195.20},
                                                      {"Rentowe", 30}, {"Chorobowe", 49}, {"Zdrowotne775_", 130},
                                                      {"ZdrowotneDoOdliczenia", 999}}};
    StoreList(
        k, kListaPlac3,
        [&](TFormReportFields& f) {
          f.SetIntegers("Rok", 2011);
          f.SetIntegers("Miesiac", 3);
          f.SetDates("DataWyplaty", At(2011, 4, 5));
          TRow{1, "Nowak Anna", "", {{"RazemPrzychod", 1000}}}.WriteTo(f);
          jan3.WriteTo(f);
          TRow{3, "Wójcik Ewa", "", {{"RazemPrzychod", 3000}}}.WriteTo(f);
          f.SetCurrencies("PodatekDoWplaty23", 9999);  // not the summary page
        },
        {[](TFormReportFields& f) {
          f.SetIntegers("Rok", 2011);
          f.SetIntegers("Miesiac", 3);
          TRow{15, "Zieliński Piotr", "", {{"RazemPrzychod", 0}}}.WriteTo(f);
          f.SetCurrencies("RazemPrzychod23", 6000);
          f.SetCurrencies("Emerytalne23", 585.60);
          f.SetCurrencies("Rentowe23", 90);
          f.SetCurrencies("Chorobowe23", 147);
          f.SetCurrencies("PodatekDoWplaty23", 400);
        }});
    StoreList(k, kListaPlac2, [](TFormReportFields& f) {
      f.SetIntegers("Rok", 2011);
      f.SetIntegers("Miesiac", 4);
      f.SetDates("DataZatwierdzenia", At(2011, 4, 30));
      TRow{1, "Nowak Anna", "", {{"RazemPrzychod", 2000}}}.WriteTo(f);
      f.SetCurrencies("RazemPrzychod14", 2000);
      f.SetCurrencies("Emerytalne14", 195.20);
      f.SetCurrencies("Rentowe14", 30);
      f.SetCurrencies("Chorobowe14", 49);
      f.SetCurrencies("PodatekDoWplaty14", 150);
    });
    // Jan under another spelling, his PESEL in the NIP column.
    StoreList(k, kListaPlacBezZUS, [](TFormReportFields& f) {
      f.SetIntegers("Rok", 2011);
      f.SetIntegers("Miesiac", 4);
      f.SetDates("DataZatwierdzenia", At(2011, 4, 10));
      TRow{1, "Kowalski Janek", "80010112345",
           {{"RazemPrzychod", 400}, {"PodatekPotracony", 72}, {"Emerytalne", 50}}}
          .WriteTo(f);
      f.SetCurrencies("RazemPrzychod14", 400);
      f.SetCurrencies("PodatekPotracony14", 72);
    });
    StoreList(k, kListaPlac2, [](TFormReportFields& f) {
      f.SetIntegers("Rok", 2011);
      f.SetIntegers("Miesiac", 12);
      f.SetDates("DataZatwierdzenia", At(2012, 1, 5));
      TRow{1, "Nowak Anna", "", {{"RazemPrzychod", 1000}}}.WriteTo(f);
      f.SetCurrencies("RazemPrzychod14", 1000);
      f.SetCurrencies("PodatekDoWplaty14", 250);
    });
    StoreOwn(jan, kListaPlac1P, [](TFormReportFields& f) {
      f.SetIntegers("Rok", 2011);
      f.SetIntegers("Miesiac", 3);
      f.SetDates("Data", At(2011, 4, 2));
      for (const auto& [n, v] : {std::pair{"RazemPrzychod", 500.0},
                                 {"KosztyUzyskania", 50.0},
                                 {"PodatekDoWplaty", 30.0},
                                 {"Emerytalne", 48.80},
                                 {"Rentowe", 7.50},
                                 {"Chorobowe", 12.25},
                                 {"ZdrowotneDoOdliczenia", 35.0},
                                 {"ZUSRazem", 68.55}})
        f.SetCurrencies(n, v);
    });
    auto bill = [&](TPracownik& p, const char* id, TDateTime data, double wynagrodzenie, double kup, double zaliczka,
                    double social, double health) {
      StoreOwn(p, id, [&](TFormReportFields& f) {
        f.SetDates("Data", data);
        f.SetCurrencies("Wynagrodzenie", wynagrodzenie);
        f.SetCurrencies("KosztyUzyskania", kup);
        f.SetCurrencies("Zaliczka", zaliczka);
        f.SetCurrencies("Emerytalne", social);
        f.SetCurrencies("Zdrowotne", health);
      });
    };
    bill(jan, kRachunekZlecenie, At(2011, 3, 31, 0.5), 300, 60, 36, 33.78, 20);
    bill(jan, kRachunekDzielo, At(2011, 3, 15), 450, 90, 54, 0, 0);
    bill(anna, kRachunekZlecenie, At(2011, 4, 1), 825, 165, 99, 0, 0);
    return jan;
  }
};

// One month's figures of PIT-4, or a month's column of PIT-4R.
struct TMonthFigures {
  int Count;
  double Income, Tax, Contracts;
};

TEST_F(PayrollBuildersTest, PIT4OfAMonthUnderEitherAssignmentOfLists) {
  struct TCase {
    bool ByPaymentDate;
    int Month;
    TMonthFigures Expected;  // Income: SumaWyplat1
  };
  // March by payroll month: type 1 (2 rows; 5000 - 488 - 75 - 122.50 = 4314.50; tax 300), type 3 (4 rows on
  // two pages; 5177.40; tax 400 from the appendix), the individual list (431.45; tax 30); bills 36 + 54.
  // By payment date the type 3 list and the individual list move to April, the type 1 list approved on
  // 31 March in the evening stays.
  const TCase cases[] = {
      {false, 3, {7, 9923.35, 730, 90}}, {false, 4, {2, 2125.80, 222, 99}}, {false, 12, {1, 1000, 250, 0}},
      {true, 3, {2, 4314.50, 300, 90}},  {true, 4, {7, 7734.65, 652, 99}},  {true, 12, {0, 0, 0, 0}},
  };
  for (bool byDate : {false, true}) {
    TKlient& k = PayrollFirm(byDate ? "Wg daty" : "Wg miesiaca", byDate, true);
    Books(k);
    for (const TCase& c : cases) {
      if (c.ByPaymentDate != byDate) continue;
      SCOPED_TRACE(std::to_string(c.Month) + (byDate ? " by payment date" : " by payroll month"));
      auto form = PayrollForm("PIT4_16", k, nullptr, 2011);
      form->Fields().SetIntegers("Miesiac", c.Month);
      Update(*form);
      TFormReportFields& f = form->Fields();
      EXPECT_EQ(f.GetInteger("LiczbaPod1"), c.Expected.Count);
      EXPECT_NEAR(f.GetCurrency("SumaWyplat1"), c.Expected.Income, kCent);
      EXPECT_NEAR(f.GetCurrency("Zaliczki1"), c.Expected.Tax, kCent);
      EXPECT_NEAR(f.GetCurrency("ZaliczkiUmowaZlecenie"), c.Expected.Contracts, kCent);
    }
  }
}

// PIT-4R's twelve columns equal the twelve monthly PIT-4s (type 1 lists' tax read by both, one period
// test in both); a December list paid in January falls out of the year by payment date.
TEST_F(PayrollBuildersTest, PIT4RColumnsAreTheMonthlyPIT4s) {
  for (bool byDate : {false, true}) {
    SCOPED_TRACE(byDate ? "by payment date" : "by payroll month");
    TKlient& k = PayrollFirm(byDate ? "Wg daty" : "Wg miesiaca", byDate, true);
    Books(k);
    std::map<int, TMonthFigures> expected;
    if (byDate) expected = {{3, {2, 0, 300, 90}}, {4, {7, 0, 652, 99}}};
    else expected = {{3, {7, 0, 730, 90}}, {4, {2, 0, 222, 99}}, {12, {1, 0, 250, 0}}};
    for (const char* id : {"PIT4R_1", "PIT4R_3"}) {
      auto r = PayrollForm(id, k, nullptr, 2011);
      Update(*r);
      const std::string wiersz = std::string(id) == "PIT4R_1" ? "10" : "9";
      for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(std::string(id) + " month " + std::to_string(m));
        const std::string rn = VXLib::RomanMonth(m);
        const TMonthFigures e = expected.count(m) ? expected[m] : TMonthFigures{0, 0, 0, 0};
        EXPECT_EQ(r->Fields().GetInteger("LiczbaPod_" + rn + "_1"), e.Count);
        EXPECT_NEAR(r->Fields().GetCurrency("Zaliczki_" + rn + "_1"), e.Tax, kCent);
        EXPECT_NEAR(r->Fields().GetCurrency("Zaliczki_" + rn + "_" + wiersz), e.Contracts, kCent);
        if (std::string(id) != "PIT4R_1") continue;
        auto month = PayrollForm("PIT4_16", k, nullptr, 2011);
        month->Fields().SetIntegers("Miesiac", m);
        Update(*month);
        EXPECT_EQ(month->Fields().GetInteger("LiczbaPod1"), e.Count);
        EXPECT_NEAR(month->Fields().GetCurrency("Zaliczki1"), e.Tax, kCent);
        EXPECT_NEAR(month->Fields().GetCurrency("ZaliczkiUmowaZlecenie"), e.Contracts, kCent);
      }
    }
  }
}

TEST_F(PayrollBuildersTest, PIT11AndPIT40OfOneEmployeeAcrossListsIndividualListsAndBills) {
  TKlient& k = PayrollFirm("Kadry", false, true);
  TPracownik& jan = Books(k);
  struct TCase {
    const char* ReportID;
    TDateTime DataOd, DataDo;
    std::map<std::string, double> Expected;
  };
  // The year: rows 3000 + 2000 (NIP with hyphens) + 400 (PESEL in the NIP column, no contributions) and the
  // individual list 500; bills 300 + 450 (Anna's bill of 1 April is hers). Social 411.30 + 274.20 + 68.55 +
  // 33.78; health 200 + 130 (the type 3 page's "Zdrowotne775_") + 35 + 20.
  const std::map<std::string, double> year = {
      {"PrzychodPraca", 5900},   {"KUPPraca", 272.50},   {"ZaliczkaPraca", 402},
      {"PrzychodZlecenia", 750}, {"KUPZlecenia", 150},   {"ZaliczkaZlecenia", 90},
      {"Spoleczne", 787.83},     {"Zdrowotne", 385}};
  const TCase cases[] = {
      {"PIT11_19", 0, 0, year},
      {"PIT40_17", 0, 0, year},
      // Version 18 takes its period from DataOd and DataDo: April and May hold the list without
      // contributions only.
      {"PIT11_18", At(2011, 4, 1), At(2011, 5, 31),
       {{"PrzychodPraca", 400}, {"KUPPraca", 0}, {"ZaliczkaPraca", 72}, {"PrzychodZlecenia", 0},
        {"KUPZlecenia", 0}, {"ZaliczkaZlecenia", 0}, {"Spoleczne", 0}, {"Zdrowotne", 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ReportID);
    auto form = PayrollForm(c.ReportID, k, &jan, 2011);
    form->Fields().SetDates("DataOd", c.DataOd);
    form->Fields().SetDates("DataDo", c.DataDo);
    Update(*form);
    for (const auto& [name, value] : c.Expected) EXPECT_NEAR(form->Fields().GetCurrency(name), value, kCent) << name;
  }

  // A list changed after a fill is read afresh by the next one.
  {
    OXNDocuments documents(*FTree, k.ID());
    OXNFormNode* stored = nullptr;
    for (int i = 0; i < documents.Place()->Count(); ++i)
      if (auto* n = dynamic_cast<OXNFormNode*>(documents.Place()->GetVisibleNode(i)); n && n->FReportID == kListaPlac1)
        stored = n;
    ASSERT_NE(stored, nullptr);
    std::unique_ptr<OXNFormReportData> list = documents.OpenDocument(stored, false, false);
    list->Fields().SetCurrencies("RazemPrzychod", 4000, 1);
    documents.UpdateDocument(*list);
  }
  auto again = PayrollForm("PIT40_17", k, &jan, 2011);
  Update(*again);
  EXPECT_NEAR(again->Fields().GetCurrency("PrzychodPraca"), 6900, kCent);
}

TEST_F(PayrollBuildersTest, PIT11ShowsZeroesBlankAndPIT118BMarksTheEmptyPart) {
  TKlient& k = PayrollFirm("Kadry", false, false);
  Books(k);
  TPracownik& adam = NewEmployee(k, "Wiśniewski", "Adam", "", "");
  TPracownik& ewa = NewEmployee(k, "Lis", "Ewa", "", "");
  StoreOwn(adam, kRachunekDzielo, [](TFormReportFields& f) {
    f.SetDates("Data", At(2011, 6, 1));
    f.SetCurrencies("Wynagrodzenie", 1000);
  });
  struct TCase {
    TPracownik* Who;
    bool Skr1, Skr2;
  };
  for (const TCase& c : {TCase{&adam, true, false}, TCase{&ewa, false, false}}) {
    SCOPED_TRACE(c.Who->GetNazwiskoImie());
    auto form = PayrollForm("PIT118B_12", k, c.Who, 2011);
    form->Fields().SetDates("DataOd", At(2011, 1, 1));
    form->Fields().SetDates("DataDo", At(2011, 12, 31));
    form->Fields().SetCurrencies("PrzychodPraca", 1);
    Update(*form);
    EXPECT_EQ(form->Fields().GetBoolean("Skr1"), c.Skr1);
    EXPECT_EQ(form->Fields().GetBoolean("Skr2"), c.Skr2);
    EXPECT_EQ(form->Fields().GetCurrency("PrzychodPraca"), 0);
    for (const char* blank : {"PrzychodPraca", "KUPPraca", "ZaliczkaPraca"})
      EXPECT_EQ(form->Fields().GetEditString(*form->Fields().GetField(blank)), "") << blank;
  }
  auto pit11 = PayrollForm("PIT11_19", k, &adam, 2011);
  Update(*pit11);
  EXPECT_EQ(pit11->Fields().GetEditString(*pit11->Fields().GetField("PrzychodPraca")), "");
  EXPECT_EQ(pit11->Fields().GetCurrency("PrzychodZlecenia"), 1000);
  EXPECT_NE(pit11->Fields().GetEditString(*pit11->Fields().GetField("PrzychodZlecenia")), "");
}

TEST(PayCardDatesTest, TheTwentiethOfTheNextMonthMovedOffTheWeekend) {
  const struct {
    int Year, Month;
    TDate Expected;
  } cases[] = {
      {2011, 7, EncodeDate(2011, 8, 22)},   // 20 August 2011 is a Saturday
      {2011, 2, EncodeDate(2011, 3, 21)},   // 20 March 2011 is a Sunday
      {2011, 12, EncodeDate(2012, 1, 20)},  // a Friday, in the next year
      {2012, 12, EncodeDate(2013, 1, 21)},  // a Sunday
      {2011, 5, EncodeDate(2011, 6, 20)},   // a Monday
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultPaymentDate(c.Year, c.Month), c.Expected) << c.Year << "/" << c.Month;
}

TEST_F(PayrollBuildersTest, ThePayCardFillsItsMonthsAndTheirPaymentDates) {
  AddPayCard();
  TKlient& k = PayrollFirm("Kadry", false, false);
  TPracownik& jan = NewEmployee(k, "Kowalski", "Jan", "", "");
  StoreList(k, kListaPlac1, [](TFormReportFields& f) {
    f.SetIntegers("Rok", 2011);
    f.SetIntegers("Miesiac", 7);
    TRow{4, "Kowalski Jan", "", {{"RazemPrzychod", 3000}, {"KosztyUzyskania", 111.25}, {"Emerytalne", 292.80},
                                 {"Rentowe", 45}, {"Chorobowe", 73.50}, {"Zaliczka", 100}, {"Ulga", 150},
                                 {"ZdrowotneDoOdliczenia", 200}, {"PodatekDoWplaty", 80}}}
        .WriteTo(f);
  });
  auto bill = [&](TDateTime data, double wynagrodzenie, double podatek, double zaliczka) {
    StoreOwn(jan, kRachunekZlecenie, [&](TFormReportFields& f) {
      f.SetDates("Data", data);
      f.SetCurrencies("Wynagrodzenie", wynagrodzenie);
      f.SetCurrencies("PodatekDochodowy", podatek);
      f.SetCurrencies("Zaliczka", zaliczka);
    });
  };
  bill(At(2011, 2, 28, 0.9), 500, 45, 40);
  bill(At(2011, 12, 15), 700, 0, 0);
  bill(At(2012, 1, 15), 900, 0, 0);  // another year

  auto card = PayrollForm("KartaWynagrodzen_1", k, &jan, 2011);
  TFormReportFields& f = card->Fields();
  f.SetDates("DataWpl", At(2011, 6, 10), 5);  // a date without income is cleared
  f.SetDates("DataWpl", At(2011, 3, 1), 2);   // an entered date stays
  f.SetCurrencies("Przychod", 77, 13);
  Update(*card);
  const std::map<std::pair<std::string, int>, double> expected = {
      {{"Przychod", 7}, 3000}, {{"Koszty", 7}, 111.25}, {{"Emerytalne", 7}, 292.80}, {{"Rentowe", 7}, 45},
      {{"Chorobowe", 7}, 73.50}, {{"Zaliczka", 7}, 0},  // 100 less the relief of 150, not below 0
      {{"Zdrowotne", 7}, 200}, {{"ZalNal", 7}, 80},     {{"Przychod", 2}, 500},      {{"Zaliczka", 2}, 45},
      {{"ZalNal", 2}, 40},     {{"Przychod", 12}, 700}};
  for (const char* name :
       {"Przychod", "Koszty", "Emerytalne", "Rentowe", "Chorobowe", "Zaliczka", "Zdrowotne", "ZalNal"})
    for (int m = 1; m <= 13; ++m) {
      const auto it = expected.find({name, m});
      EXPECT_NEAR(f.GetCurrency(name, m), it == expected.end() ? 0 : it->second, kCent) << name << m;
    }
  const std::map<int, TDate> dates = {
      {2, EncodeDate(2011, 3, 1)}, {7, EncodeDate(2011, 8, 22)}, {12, EncodeDate(2012, 1, 20)}};
  for (int m = 1; m <= 12; ++m) EXPECT_EQ(f.GetDate("DataWpl", m), dates.count(m) ? dates.at(m) : 0) << m;
  EXPECT_FALSE(card->Loading());
  EXPECT_TRUE(card->Modified);
}

// A card whose definition lacks a column raises the field error, and the form leaves its loading mode.
TEST_F(PayrollBuildersTest, ThePayCardEndsItsLoadingWhenAnErrorPasses) {
  AddPayCard("ZalNal");
  TKlient& k = PayrollFirm("Kadry", false, false);
  TPracownik& jan = NewEmployee(k, "Kowalski", "Jan", "", "");
  auto card = PayrollForm("KartaWynagrodzen_1", k, &jan, 2011);
  EXPECT_ANY_THROW(Update(*card));
  EXPECT_FALSE(card->Loading());
}

// The card's closing recalculation runs on the normal path, so its error reaches the caller, not only a
// form marked modified; the form leaves its loading mode all the same.
TEST_F(PayrollBuildersTest, AFailingRecalculationOfThePayCardReachesTheCaller) {
  struct TRaisingNotifier : IFormNotifier {
    void FormError(const std::string& text, const std::string&) override { throw Exception(text); }
  } notifier;
  AddPayCard({}, std::string(kUpdatingScript) + " procedure Calc; var z: Double; begin z := 1 / z; end;");
  TKlient& k = PayrollFirm("Kadry", false, false);
  TPracownik& jan = NewEmployee(k, "Kowalski", "Jan", "", "");
  auto card = PayrollForm("KartaWynagrodzen_1", k, &jan, 2011);
  card->SetNotifier(&notifier);
  try {
    Update(*card);
    ADD_FAILURE() << "the recalculation's error was lost";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("Floating point division by zero"), std::string::npos) << e.Message();
  }
  EXPECT_FALSE(card->Loading());
  EXPECT_TRUE(card->Modified);
  card->SetNotifier(nullptr);
}

// Without an employee, or without the year, nothing changes.
TEST_F(PayrollBuildersTest, AStatementWithoutItsEmployeeOrYearStaysUnchanged) {
  TKlient& k = PayrollFirm("Kadry", false, true);
  TPracownik& jan = Books(k);
  auto none = PayrollForm("PIT40_17", k, nullptr, 2011);
  none->Fields().SetCurrencies("PrzychodPraca", 5);
  Update(*none);
  EXPECT_EQ(none->Fields().GetCurrency("PrzychodPraca"), 5);
  auto noYear = PayrollForm("PIT40_17", k, &jan, 0);
  noYear->Fields().SetCurrencies("PrzychodPraca", 5);
  Update(*noYear);
  EXPECT_EQ(noYear->Fields().GetCurrency("PrzychodPraca"), 5);
}

}  // namespace
}  // namespace kv::test
