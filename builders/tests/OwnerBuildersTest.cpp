// The owner's declaration builders through the filled form's builder hook, on owners whose shares the tests
// lay out: PIT-5 lines (a 50 % share, a fifth business dropped), the earlier advances and the ZUS months;
// PIT-36 and PIT-36L with their PIT/B lines (four partnerships and a sole business, 99.99 % a partnership);
// the advances of the monthly declarations and of the advance records by the monthly and quarterly rules;
// PIT-28 with its PIT-28A and PIT-28B appendices and the lump-sum advances; every owned field refilled.
#include <gtest/gtest.h>

#include <map>

#include "builders/OwnerBuilders.h"
#include "builders/tests/BuildersFixture.h"
#include "domain/Udzialy.h"
#include "domain/Zadania.h"
#include "domain/Zaliczki.h"

namespace kv::test {
namespace {

// Tolerance for currency checks: values must agree to a tenth of a cent, so a result rounded or
// weighted the wrong way shows up.
constexpr double kCent = 0.001;
// The tax year of every business year, entry, record and form here; ZUS of kRok - 1 and
// declarations dated kRok + 1 probe the year's edges.
constexpr int kRok = 2011;

// Numbered field names, grouped by name: every suffix 1..count of the first name, then of the
// next. For example, {{"Przychod", C}} with count 2 gives Przychod1, Przychod2; a count of 0 gives
// no fields.
std::vector<TBuilderTestField> Indexed(const std::vector<std::pair<const char*, uint8_t>>& names, int count) {
  std::vector<TBuilderTestField> f;
  for (const auto& [n, type] : names)
    for (int i = 1; i <= count; ++i) f.push_back({n + std::to_string(i), type});
  return f;
}
// Plain concatenation; a name already present is added again, not merged.
void Append(std::vector<TBuilderTestField>& to, const std::vector<TBuilderTestField>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// One-letter aliases for the field type constants, so the definition tables below stay on a few
// lines.
constexpr uint8_t S = kFieldTypeString, C = kFieldTypeCurrency, D = kFieldTypeDouble, I = kFieldTypeInteger;

// The PIT/B lines: three partnerships, two sole businesses.
std::vector<TBuilderTestField> PITBFields() {
  // Three partnership lines per page, their columns suffixed S; that limit is what pushes the
  // fourth partnership onto the second tagged appendix.
  std::vector<TBuilderTestField> f = Indexed({{"NazwaSpolki", S}, {"FNIPS", S}, {"RegonS", S}, {"Udzial", D},
                                              {"MiejsceProwadzeniaS", S}, {"PrzychodS", C}, {"KosztyS", C}},
                                             3);
  // Two sole-business lines; with one sole business the second line's Rodzaj is expected to stay
  // empty.
  Append(f, Indexed({{"Rodzaj", S}, {"REGON", S}, {"MiejsceProwadzenia", S}, {"Przychod", C}, {"Koszty", C}}, 2));
  return f;
}

// Writes the form definitions once per test, then offers helpers that store firms, years, entries,
// owners, shares, ZUS months and advance records in FTree. FKeys is shared by Sale, Share, ZUS and
// the advance helpers, so every stored key is distinct.
class OwnerBuildersTest : public BuildersTest {
 protected:
  void SetUp() override {
    // The base setup runs first; everything below writes into FFormsFolder and FReports.
    BuildersTest::SetUp();
    // Both monthly forms get the same layout except the NIP column, "NIP" on PIT5_15 and "FNIP" on
    // PIT5L_3. Each has four business lines, so a fifth share has nowhere to go.
    for (const char* id : {"PIT5_15", "PIT5L_3"}) {
      // SumaZaliczekOdPoczatkuRok is the value StoreDeclaration saves;
      // SumaZaliczekZaPoprzednieMiesiace is where the builder writes what it finds in earlier
      // declarations.
      std::vector<TBuilderTestField> f = {{"Rok", I}, {"Miesiac", I}, {"SumaZaliczekZaPoprzednieMiesiace"},
                                          {"ZUSSpoleczne"}, {"ZUSZdrowotne"}, {"SumaZaliczekOdPoczatkuRok"}};
      Append(f, Indexed({{std::string(id) == "PIT5_15" ? "NIP" : "FNIP", S}, {"REGON", S}, {"Nazwa", S},
                         {"MiejsceProwadzenia", S}, {"Udzial", D}, {"Przychod", C}, {"Koszty", C}},
                        4));
      AddDefinition(id, f);
    }
    // The two PIT/B definitions have identical fields; only the report id differs, and each return
    // names its own.
    WriteBuilderDefinition(FFormsFolder + "/PITB_10.oxr", "PITB_10", PITBFields(), {}, "");
    WriteBuilderDefinition(FFormsFolder + "/PITB_9.oxr", "PITB_9", PITBFields(), {}, "");
    std::vector<TBuilderTestField> pit36 = {{"Rok", I}, {"ZUSSpoleczne"}, {"ZUSZdrowotne"}, {"NaleznaZaliczka"}};
    // ZaliczkaNaPIT_1 to ZaliczkaNaPIT_12 receive the advances of each month taken from the
    // advance records.
    Append(pit36, Indexed({{"ZaliczkaNaPIT_", C}}, 12));
    // Two appendix entries for PITB_10, one ending in the tag PITBP and one with no tag; the tests
    // expect lines only on appendices created with the tag PITBP.
    WriteBuilderDefinition(FFormsFolder + "/PIT36_12.oxr", "PIT36_12", pit36,
                           {"PITB_10;-1;PIT/B;PITBP", "PITB_10;-1;PIT/B;"});
    // Without monthly advance fields; its NaleznaZaliczka is expected to come from the stored
    // monthly declarations, not the advance records.
    WriteBuilderDefinition(FFormsFolder + "/PIT36_10.oxr", "PIT36_10",
                           {{"Rok", I}, {"ZUSSpoleczne"}, {"ZUSZdrowotne"}, {"NaleznaZaliczka"}},
                           {"PITB_9;-1;PIT/B;PITBP"});
    // Health goes under "Zdrowotne" and the advance under "NaleznaZaliczkaDG", the names the
    // first-generation test reads.
    std::vector<TBuilderTestField> pit36l = {{"Rok", I}, {"ZUSSpoleczne"}, {"Zdrowotne"}, {"NaleznaZaliczkaDG"}};
    // The PIT/B columns on the return itself, so its first three partnerships land on the return
    // and only the fourth reaches the PITB_9 appendix.
    Append(pit36l, PITBFields());
    WriteBuilderDefinition(FFormsFolder + "/PIT36L_3.oxr", "PIT36L_3", pit36l, {"PITB_9;-1;PIT/B;PITBP"});

    std::vector<TBuilderTestField> a28 = {{"Rodzaj", S}, {"REGON", S}, {"MiejsceProwadzenia", S}};
    // One field per lump-sum rate; the test expects only the sole business's 8,5 rate field to
    // hold a value.
    for (const TLumpSumRateField& r : LumpSumRateFields()) a28.push_back({r.PIT28A});
    WriteBuilderDefinition(FFormsFolder + "/PIT28A_13.oxr", "PIT28A_13", a28, {}, "");
    // Two partnership lines per page, so three partnerships need two PIT-28B appendices.
    std::vector<TBuilderTestField> b28 = Indexed({{"NazwaSpolki", S}, {"FNIP", S}, {"Regon", S},
                                                 {"MiejsceProwadzenia", S}, {"Rodzaj", S}, {"Udzial", D},
                                                 {"PrzychodSpolki", C}},
                                                2);
    // Per rate, two numbered fields, e.g. PrzychodD85_S1 and PrzychodD85_S2, one per partnership
    // line.
    for (const TLumpSumRateField& r : LumpSumRateFields()) Append(b28, Indexed({{r.PIT28B, C}}, 2));
    WriteBuilderDefinition(FFormsFolder + "/PIT28B_11.oxr", "PIT28B_11", b28, {}, "");
    std::vector<TBuilderTestField> pit28 = {{"Rok", I}, {"ZUSSpoleczne"}, {"ZUSZdrowotne"}, {"KwotaRyczaltu"}};
    // Eleven monthly fields, January to November; December's record is expected in KwotaRyczaltu
    // instead.
    Append(pit28, Indexed({{"RyczaltM", C}}, 11));
    WriteBuilderDefinition(FFormsFolder + "/PIT28_16.oxr", "PIT28_16", pit28,
                           {"PIT28A_13;-1;PIT-28A;", "PIT28B_11;-1;PIT-28B;"});
    // The scan comes after every definition file is written, so the later GetInstance calls can
    // find all of them.
    FReports.ScanReports();
  }

  // A business keeping a tax book (or a lump-sum record) for the year, with its identity.
  TKlient& Business(const std::string& key, TFormaEwidencji forma) {
    // The tests derive every expected identity from the key: name "key Sp. j.", "NIP-key",
    // "REGON-key", an address starting "Ulica key", and "Rodzaj key" in the
    // PodstawowyRodzajDzialalnosci text.
    TKlient& k = Stored<TKlient>(nullptr, key, [&](TKlient& n) {
      n.FNazwa = key + " Sp. j.";
      n.FNIP = "NIP-" + key;
      n.FRegon = "REGON-" + key;
      n.FUlica = "Ulica " + key;
      n.FKlient = true;
      for (int i = 0; i < TKlient::kTexts; ++i)
        if (std::string(TKlient::kTextNames[i]) == "PodstawowyRodzajDzialalnosci") n.FText[i] = "Rodzaj " + key;
    });
    k.CreateSections();
    Stored<TRok>(&Lata(k), std::to_string(kRok), [&](TRok& y) {
      y.FRok = kRok;
      y.FFormaEwidencji = forma;
      // Only lump-sum years get a default rate of 8.5; tax-book years get 0.
      y.FDomyslnaStawkaRyczaltu = forma == TFormaEwidencji::Ryczalt ? 8.5 : 0;
    });
    return k;
  }
  // Precondition: Business has already stored the kRok year for k. An existing month node is
  // reused, so several entries of one month share it.
  TMiesiac& Month(TKlient& k, int m) {
    TRok& year = dynamic_cast<TRok&>(*FTree->GetNode(&Lata(k), std::to_string(kRok), false, false));
    if (TNode* month = FTree->GetNode(&year, std::to_string(m), false, true)) return dynamic_cast<TMiesiac&>(*month);
    return NewMonth(year, m);
  }
  // A tax-book entry: revenue (column 7) or a purchase of goods (column 10).
  void Entry(TKlient& k, int m, TKolumnyKPiR column, double amount) {
    // Dated the 10th of the month. kPS makes a sale and any other column a purchase; the tests use
    // kZTH for costs.
    NewEntry(Month(k, m), EncodeDate(kRok, m, 10), [&](TDokumentKPiR& d) {
      d.FTypDokumentu = column == TKolumnyKPiR::kPS ? TTypDokumentu::tdSprzedaz : TTypDokumentu::tdZakup;
      d.FKolumna = column;
      d.FWartosc = amount;
    });
  }
  // A lump-sum sale at the rate.
  void Sale(TKlient& k, int m, double amount, double rate) {
    // Each sale gets its own key from the shared counter; both the sale date and the VAT date are
    // the 10th.
    Stored<TDokumentR>(&Dokumenty(Month(k, m)), "r" + std::to_string(++FKeys), [&](TDokumentR& d) {
      d.FData = d.FDataVAT = EncodeDate(kRok, m, 10);
      d.FTypDokumentu = TTypDokumentu::tdSprzedaz;
      d.FWartosc = amount;
      d.FStawkaRyczaltu = rate;
    });
  }

  TUdzialowiec& Owner(const std::string& key) {
    TNode* udzialowcy = FTree->GetNode("Udziałowcy", false, false);
    // Owners hang under the root node "Udziałowcy"; the surname is the key, so each test uses
    // distinct names.
    TUdzialowiec& o = Stored<TUdzialowiec>(udzialowcy, key, [&](TUdzialowiec& n) {
      n.FImie = "Jan";
      n.FNazwisko = key;
    });
    o.CreateSections();
    return o;
  }
  // The share points at the firm by its ID and keeps the percent unrounded, e.g. 99.99.
  void Share(TUdzialowiec& owner, TKlient& company, double percent) {
    Stored<TUdzial>(Section(owner, "Udziały"), "U" + std::to_string(++FKeys), [&](TUdzial& u) {
      u.FCompany.LoadID(company.ID());
      u.FShare = percent;
    });
  }
  TNode* Section(TNode& owner, const char* name) { return FTree->GetNode(&owner, name, false, false); }
  // Year and month are stored separately, so a December of kRok - 1 can be told apart from the
  // current year.
  void ZUS(TUdzialowiec& owner, int rok, int m, double spoleczne, double zdrowotne) {
    Stored<TSkladkaZUS>(Section(owner, "SkladkiZUS"), "Z" + std::to_string(++FKeys), [&](TSkladkaZUS& z) {
      z.FRok = rok;
      z.FMiesiac = static_cast<uint16_t>(m);
      z.FSpoleczne = spoleczne;
      z.FZdrowotne = zdrowotne;
    });
  }
  // An advance record made at the given time.
  TGUID Advance(TUdzialowiec& owner, int m, double amount, TOkresZaliczkiPIT okres, TDateTime created = 0) {
    // Default creation time is the 20th of the month plus m days, e.g. m = 3 gives 23 March; later
    // months always get later times.
    TManualClock clock(created ? created : EncodeDate(kRok, m, 20) + m);
    // The manual clock stays installed until use leaves scope, so it covers the store below.
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    return Stored<TPITZaliczka>(Section(owner, "PITZaliczki"), "P" + std::to_string(++FKeys), [&](TPITZaliczka& z) {
             z.FRok = kRok;
             z.FMiesiac = m;
             z.FOkresZaliczki = okres;
             z.FAmount[22] = amount;  // NaleznaZaliczkaZaMiesiac
           })
        .ID();
  }
  // The creation time is always explicit here, because two records of one month are ranked by it
  // (March: 90 older, 95 newer).
  TGUID LumpSumAdvance(TUdzialowiec& owner, int m, double amount, TDateTime created) {
    TManualClock clock(created);
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    return Stored<TRyczaltZaliczka>(Section(owner, "RyczaltZaliczki"), "R" + std::to_string(++FKeys),
                                    [&](TRyczaltZaliczka& z) {
                                      z.FRok = kRok;
                                      z.FMiesiac = m;
                                      z.FAmount[12] = amount;  // ZaliczkaDoWplaty
                                    })
        .ID();
  }
  // The deletion only takes effect once ApplyUpdates runs; the tests then fill the form again to
  // check the month is cleared.
  void Delete(TNode& parent, const TGUID& id) {
    std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), &parent);
    set->Delete(id);
    set->ApplyUpdates(true);
  }
  // A monthly declaration of the owner for the month, created at the time, with its advances so far.
  void StoreDeclaration(TUdzialowiec& owner, const std::string& reportID, int m, TDateTime created, double suma) {
    TManualClock clock(created);
    const TScopedInstall<IClock*> use = InstallClock(&clock);
    // Saved under the installed clock into the owner's Forms section; when one month has several
    // declarations, the tests expect the most recently created one to win.
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->CreateNewReport();
    form->SetYear(static_cast<uint16_t>(kRok));
    form->SetMonth(static_cast<uint16_t>(m));
    form->Fields().SetCurrencies("SumaZaliczekOdPoczatkuRok", suma);
    form->NodeBinding().SetOwnedNodeSet(
        TNodeSet::CreateChildren(FTree.get(), Section(owner, "Forms"), &OXNFormNode::StaticClass()));
    form->NodeBinding().SaveReport(true, false, false, false);
  }

  // The owner is handed over as context object "Wlasciciel". Miesiac is set only when month is
  // nonzero, since the annual forms have no such field.
  std::unique_ptr<OXNFormReportData> OwnerForm(const std::string& reportID, TUdzialowiec& owner, int month = 0) {
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(reportID, "", FTree.get());
    form->AddContextObject("Wlasciciel", owner);
    form->Fields().SetIntegers("Rok", kRok);
    if (month) form->Fields().SetIntegers("Miesiac", month);
    return form;
  }
};

TEST_F(OwnerBuildersTest, PIT5FillsFourBusinessLinesTheEarlierAdvancesAndTheZUSMonths) {
  TUdzialowiec& owner = Owner("Kowalski");
  TKlient& a = Business("A", TFormaEwidencji::KPiR);
  Entry(a, 1, TKolumnyKPiR::kPS, 10000);
  Entry(a, 2, TKolumnyKPiR::kZTH, 2000);
  // April revenue falls after the March form's month and is excluded.
  Entry(a, 4, TKolumnyKPiR::kPS, 4000);  // after March
  TKlient& b = Business("B", TFormaEwidencji::KPiR);
  Entry(b, 3, TKolumnyKPiR::kPS, 3000);
  TKlient& c = Business("C", TFormaEwidencji::KPiR);
  Entry(c, 2, TKolumnyKPiR::kPS, 1000);
  TKlient& d = Business("D", TFormaEwidencji::KPiR);
  // D has no entries and gets a zero line; E, fifth in share order, is expected to be dropped.
  TKlient& e = Business("E", TFormaEwidencji::KPiR);
  Entry(e, 1, TKolumnyKPiR::kPS, 500);
  Share(owner, a, 50);
  Share(owner, b, 100);
  Share(owner, c, 30);
  Share(owner, d, 25);
  Share(owner, e, 40);
  // Two February PIT-5 declarations; the one created on 5 March with 750 should win over 700.
  StoreDeclaration(owner, "PIT5_15", 2, EncodeDate(kRok, 3, 1), 700);
  StoreDeclaration(owner, "PIT5_15", 2, EncodeDate(kRok, 3, 5), 750);
  StoreDeclaration(owner, "PIT5L_3", 2, EncodeDate(kRok, 3, 9), 999);
  // January and March count for the March form (2 × 800, 2 × 250). April comes after it, and
  // December of the year before is outside the year.
  ZUS(owner, kRok, 1, 800, 250);
  ZUS(owner, kRok, 3, 800, 250);
  ZUS(owner, kRok, 4, 800, 250);
  ZUS(owner, kRok - 1, 12, 800, 250);

  auto form = OwnerForm("PIT5_15", owner, 3);
  Update(*form);
  TFormReportFields& f = form->Fields();
  struct TLine {
    const char* Nazwa;
    double Udzial, Przychod, Koszty;
  };
  // Shares weight the figures: A 50 % of 10000 = 5000 and of 2000 costs = 1000; B 100 % of 3000; C
  // 30 % of 1000 = 300; D 0.
  const TLine lines[] = {{"A Sp. j.", 50, 5000, 1000}, {"B Sp. j.", 100, 3000, 0}, {"C Sp. j.", 30, 300, 0},
                         {"D Sp. j.", 25, 0, 0}};
  for (int i = 1; i <= 4; ++i) {
    const TLine& l = lines[i - 1];
    SCOPED_TRACE(l.Nazwa);
    EXPECT_EQ(f.GetString("Nazwa", i), l.Nazwa);
    EXPECT_EQ(f.GetString("NIP", i), "NIP-" + std::string(1, l.Nazwa[0]));
    EXPECT_EQ(f.GetString("REGON", i), "REGON-" + std::string(1, l.Nazwa[0]));
    EXPECT_EQ(f.GetString("MiejsceProwadzenia", i).rfind("Ulica " + std::string(1, l.Nazwa[0]), 0), 0u);
    EXPECT_EQ(f.GetDouble("Udzial", i), l.Udzial);
    EXPECT_NEAR(f.GetCurrency("Przychod", i), l.Przychod, kCent);
    EXPECT_NEAR(f.GetCurrency("Koszty", i), l.Koszty, kCent);
  }
  EXPECT_NEAR(f.GetCurrency("SumaZaliczekZaPoprzednieMiesiace"), 750, kCent);  // the February one created last
  EXPECT_NEAR(f.GetCurrency("ZUSSpoleczne"), 1600, kCent);
  EXPECT_NEAR(f.GetCurrency("ZUSZdrowotne"), 500, kCent);

  // PIT-5L takes only PIT-5L declarations; February and January find none.
  auto linear = OwnerForm("PIT5L_3", owner, 3);
  Update(*linear);
  EXPECT_EQ(linear->Fields().GetString("FNIP", 1), "NIP-A");
  // Only the PIT-5L declaration of February, 999, is read by the linear form.
  EXPECT_NEAR(linear->Fields().GetCurrency("SumaZaliczekZaPoprzednieMiesiace"), 999, kCent);
  for (int m : {1, 2}) {
    auto early = OwnerForm("PIT5_15", owner, m);
    // Preset to 1 so the check proves the builder writes 0 rather than leaving the field alone.
    early->Fields().SetCurrencies("SumaZaliczekZaPoprzednieMiesiace", 1);
    Update(*early);
    EXPECT_EQ(early->Fields().GetCurrency("SumaZaliczekZaPoprzednieMiesiace"), 0) << m;
    EXPECT_NEAR(early->Fields().GetCurrency("ZUSSpoleczne"), 800, kCent) << m;
  }
}

// Four partnerships (99.99 % among them) and one sole business: on PIT-36 three partnerships to an
// appendix tagged "PITBP", the fourth on the second, the sole business on the first; the untagged appendix
// is left alone. On the first-generation PIT-36L the first group stands on the return itself.
TEST_F(OwnerBuildersTest, PITBLinesOfFourPartnershipsAndOneSoleBusiness) {
  TUdzialowiec& owner = Owner("Nowak");
  // Only S1 at 100 % is expected as the sole business; P3 at 99.99 % stays a partnership.
  const std::vector<std::pair<std::string, double>> shares = {{"P1", 50}, {"P2", 30}, {"P3", 99.99},
                                                              {"S1", 100}, {"P4", 25}};
  // Revenue grows by 1000 per firm: P1 1000, P2 2000, P3 3000, S1 4000, P4 5000; June costs are a
  // tenth of each.
  double revenue = 1000;
  std::map<std::string, double> revenueOf;
  for (const auto& [key, percent] : shares) {
    TKlient& k = Business(key, TFormaEwidencji::KPiR);
    Entry(k, 5, TKolumnyKPiR::kPS, revenue);
    Entry(k, 6, TKolumnyKPiR::kZTH, revenue / 10);
    revenueOf[key] = revenue;
    revenue += 1000;
    Share(owner, k, percent);
  }
  auto expectPartnership = [&](OXNFormReportData& page, int q, const std::string& key, double percent) {
    SCOPED_TRACE(key);
    TFormReportFields& f = page.Fields();
    EXPECT_EQ(f.GetString("NazwaSpolki", q), key + " Sp. j.");
    EXPECT_EQ(f.GetString("FNIPS", q), "NIP-" + key);
    EXPECT_EQ(f.GetString("RegonS", q), "REGON-" + key);
    EXPECT_EQ(f.GetDouble("Udzial", q), percent);
    EXPECT_NEAR(f.GetCurrency("PrzychodS", q), revenueOf[key], kCent);  // not weighted by the share
    EXPECT_NEAR(f.GetCurrency("KosztyS", q), revenueOf[key] / 10, kCent);
  };
  auto expectSole = [&](OXNFormReportData& page) {
    TFormReportFields& f = page.Fields();
    EXPECT_EQ(f.GetString("Rodzaj", 1), "Rodzaj S1");
    EXPECT_EQ(f.GetString("REGON", 1), "REGON-S1");
    EXPECT_NEAR(f.GetCurrency("Przychod", 1), revenueOf["S1"], kCent);
    EXPECT_NEAR(f.GetCurrency("Koszty", 1), revenueOf["S1"] / 10, kCent);
    EXPECT_EQ(f.GetString("Rodzaj", 2), "");
  };

  auto pit36 = OwnerForm("PIT36_12", owner);
  // Tagged appendices are filled in creation order, so the untagged page created between them is
  // skipped.
  OXNFormReportData& first = pit36->Appendixes().CreateAppendix("PITB_10", "PITBP");
  OXNFormReportData& untagged = pit36->Appendixes().CreateAppendix("PITB_10", "");
  OXNFormReportData& second = pit36->Appendixes().CreateAppendix("PITB_10", "PITBP");
  Update(*pit36);
  expectPartnership(first, 1, "P1", 50);
  expectPartnership(first, 2, "P2", 30);
  expectPartnership(first, 3, "P3", 99.99);
  expectPartnership(second, 1, "P4", 25);
  EXPECT_EQ(second.Fields().GetString("NazwaSpolki", 2), "");
  expectSole(first);
  // The sole business goes only to the first tagged page.
  EXPECT_EQ(second.Fields().GetString("Rodzaj", 1), "");
  for (int q = 1; q <= 3; ++q) EXPECT_EQ(untagged.Fields().GetString("NazwaSpolki", q), "");

  auto pit36l = OwnerForm("PIT36L_3", owner);
  OXNFormReportData& pitb = pit36l->Appendixes().CreateAppendix("PITB_9", "PITBP");
  Update(*pit36l);
  // The second partnership line on the return is not checked here; P2 would sit there.
  expectPartnership(*pit36l, 1, "P1", 50);
  expectPartnership(*pit36l, 3, "P3", 99.99);
  expectPartnership(pitb, 1, "P4", 25);
  expectSole(*pit36l);

  // Without an appendix the lines are left out silently.
  auto bare = OwnerForm("PIT36_12", owner);
  EXPECT_NO_THROW(Update(*bare));
}

// The advances of the year from the advance records: the monthly rule (November counts twice and fills
// December), the quarterly rule (September), and every month's field written afresh, so that a deleted
// record leaves no stale value behind.
TEST_F(OwnerBuildersTest, AnnualAdvancesFromTheRecordsByTheMonthlyAndQuarterlyRules) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<int, double>> Records;
    TOkresZaliczkiPIT Okres;
    std::map<int, double> Expected;  // months not named: 0
    double Total;
  };
  std::map<int, double> monthly;
  // Monthly rule: eleven records of 1000 give twelve filled months, November copied into December,
  // so the total is 12000.
  for (int m = 1; m <= 12; ++m) monthly[m] = 1000;
  std::vector<std::pair<int, double>> elevenMonths;
  for (int m = 1; m <= 11; ++m) elevenMonths.push_back({m, 1000});
  // Quarterly: the September 3200 also fills December, giving 3000 + 3100 + 3200 + 3200 = 12500.
  const TCase cases[] = {
      {"monthly", elevenMonths, TOkresZaliczkiPIT::ozpMiesiac, monthly, 12000},
      {"quarterly", {{3, 3000}, {6, 3100}, {9, 3200}}, TOkresZaliczkiPIT::ozpKwartal,
       {{3, 3000}, {6, 3100}, {9, 3200}, {12, 3200}}, 12500},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh owner per case, named after it, so records of one case never reach the other.
    TUdzialowiec& owner = Owner(c.Name);
    ZUS(owner, kRok, 5, 900, 300);
    for (const auto& [m, amount] : c.Records) Advance(owner, m, amount, c.Okres);
    auto form = OwnerForm("PIT36_12", owner);
    // Every month is preset to 77, so a month without a record must be written back as 0.
    for (int m = 1; m <= 12; ++m) form->Fields().SetCurrencies("ZaliczkaNaPIT_", 77, m);
    Update(*form);
    for (int m = 1; m <= 12; ++m) {
      const auto it = c.Expected.find(m);
      EXPECT_NEAR(form->Fields().GetCurrency("ZaliczkaNaPIT_", m), it == c.Expected.end() ? 0 : it->second, kCent) << m;
    }
    EXPECT_NEAR(form->Fields().GetCurrency("NaleznaZaliczka"), c.Total, kCent);
    EXPECT_NEAR(form->Fields().GetCurrency("ZUSSpoleczne"), 900, kCent);
    EXPECT_NEAR(form->Fields().GetCurrency("ZUSZdrowotne"), 300, kCent);
  }

  // A December record beside the monthly ones; the November record deleted afterwards.
  TUdzialowiec& owner = Owner("Usuniety");
  TGUID november;
  for (int m = 1; m <= 12; ++m) {
    const TGUID id = Advance(owner, m, 1000, TOkresZaliczkiPIT::ozpMiesiac);
    if (m == 11) november = id;
  }
  auto form = OwnerForm("PIT36_12", owner);
  Update(*form);
  // December shows 1000 while November's record exists.
  EXPECT_NEAR(form->Fields().GetCurrency("ZaliczkaNaPIT_", 12), 1000, kCent);
  Delete(*Section(owner, "PITZaliczki"), november);
  Update(*form);
  // After the deletion both November and December read 0, so December's own record is not what
  // fills December; the total drops to ten months, 10000.
  EXPECT_EQ(form->Fields().GetCurrency("ZaliczkaNaPIT_", 11), 0);
  EXPECT_EQ(form->Fields().GetCurrency("ZaliczkaNaPIT_", 12), 0);
  EXPECT_NEAR(form->Fields().GetCurrency("NaleznaZaliczka"), 10000, kCent);
}

// The first generation takes the advances from the newest monthly declaration of the latest month up to
// November; PIT-36L without "ZUSZdrowotne" writes the health contributions into "Zdrowotne".
TEST_F(OwnerBuildersTest, FirstGenerationAdvancesComeFromTheLatestMonthlyDeclaration) {
  TUdzialowiec& owner = Owner("Wisniewski");
  // Declarations of January to June, each created on the 5th of the next month, each with 100 ×
  // month.
  for (int m = 1; m <= 6; ++m) StoreDeclaration(owner, "PIT5_15", m, EncodeDate(kRok, m + 1, 5), 100.0 * m);
  // A second June declaration created later; its 650 must beat the first June value of 600.
  StoreDeclaration(owner, "PIT5_15", 6, EncodeDate(kRok, 7, 10), 650);
  StoreDeclaration(owner, "PIT5_15", 12, EncodeDate(kRok + 1, 1, 10), 9999);  // December is not searched
  // A PIT-5L declaration of May, read only by PIT-36L.
  StoreDeclaration(owner, "PIT5L_3", 5, EncodeDate(kRok, 6, 5), 444);
  ZUS(owner, kRok, 5, 900, 300);
  auto pit36 = OwnerForm("PIT36_10", owner);
  Update(*pit36);
  EXPECT_NEAR(pit36->Fields().GetCurrency("NaleznaZaliczka"), 650, kCent);
  auto pit36l = OwnerForm("PIT36L_3", owner);
  Update(*pit36l);
  EXPECT_NEAR(pit36l->Fields().GetCurrency("NaleznaZaliczkaDG"), 444, kCent);
  EXPECT_NEAR(pit36l->Fields().GetCurrency("Zdrowotne"), 300, kCent);
}

// Three partnerships on two PIT-28B appendices and one sole business on PIT-28A, by lump-sum rate; the
// monthly lump-sum advances, the newest record of a month, December into "KwotaRyczaltu", and a month
// whose record is gone written 0.
TEST_F(OwnerBuildersTest, PIT28WithThreePartnershipsOnTwoAppendicesAndTheLumpSumAdvances) {
  TUdzialowiec& owner = Owner("Zielinski");
  TKlient& r1 = Business("R1", TFormaEwidencji::Ryczalt);
  Sale(r1, 2, 1000, 8.5);
  Sale(r1, 3, 200, 3);
  TKlient& r2 = Business("R2", TFormaEwidencji::Ryczalt);
  Sale(r2, 4, 500, 17);
  // R4 is stored before R3, yet R3 is expected on b2's first line, after R1 and R2 on b1.
  TKlient& sole = Business("R4", TFormaEwidencji::Ryczalt);
  Sale(sole, 5, 800, 8.5);
  TKlient& r3 = Business("R3", TFormaEwidencji::Ryczalt);
  Sale(r3, 6, 300, 20);
  Share(owner, r1, 50);
  Share(owner, r2, 30);
  Share(owner, sole, 100);
  Share(owner, r3, 40);
  ZUS(owner, kRok, 1, 700, 200);
  // January's record is created in February; two March records differ only in creation time.
  LumpSumAdvance(owner, 1, 85, EncodeDate(kRok, 2, 10));
  const TGUID marchOld = LumpSumAdvance(owner, 3, 90, EncodeDate(kRok, 4, 10));
  const TGUID marchNew = LumpSumAdvance(owner, 3, 95, EncodeDate(kRok, 4, 15));
  LumpSumAdvance(owner, 12, 120, EncodeDate(kRok + 1, 1, 10));

  auto form = OwnerForm("PIT28_16", owner);
  OXNFormReportData& a = form->Appendixes().CreateAppendix("PIT28A_13", "");
  OXNFormReportData& b1 = form->Appendixes().CreateAppendix("PIT28B_11", "");
  OXNFormReportData& b2 = form->Appendixes().CreateAppendix("PIT28B_11", "");
  // May is preset to 55 with no May record, so the builder must write 0.
  form->Fields().SetCurrencies("RyczaltM", 55, 5);
  Update(*form);

  struct TLine {
    OXNFormReportData* Page;
    int Q;
    const char* Key;
    double Udzial;
    std::map<std::string, double> Rates;
    double Sum;
  };
  // Partnership revenue is not weighted by the share: R1's line sums to 1000 + 200 = 1200 at 50 %.
  const TLine lines[] = {{&b1, 1, "R1", 50, {{"PrzychodD85_S", 1000}, {"PrzychodD3_S", 200}}, 1200},
                         {&b1, 2, "R2", 30, {{"PrzychodD17_S", 500}}, 500},
                         {&b2, 1, "R3", 40, {{"PrzychodD20_S", 300}}, 300}};
  for (const TLine& l : lines) {
    SCOPED_TRACE(l.Key);
    TFormReportFields& f = l.Page->Fields();
    EXPECT_EQ(f.GetString("NazwaSpolki", l.Q), std::string(l.Key) + " Sp. j.");
    EXPECT_EQ(f.GetString("FNIP", l.Q), "NIP-" + std::string(l.Key));
    EXPECT_EQ(f.GetString("Regon", l.Q), "REGON-" + std::string(l.Key));
    EXPECT_EQ(f.GetString("Rodzaj", l.Q), "Rodzaj " + std::string(l.Key));
    EXPECT_EQ(f.GetDouble("Udzial", l.Q), l.Udzial);
    for (const TLumpSumRateField& r : LumpSumRateFields()) {
      const auto it = l.Rates.find(r.PIT28B);
      EXPECT_NEAR(f.GetCurrency(r.PIT28B, l.Q), it == l.Rates.end() ? 0 : it->second, kCent) << r.PIT28B;
    }
    EXPECT_NEAR(f.GetCurrency("PrzychodSpolki", l.Q), l.Sum, kCent);
  }
  EXPECT_EQ(b2.Fields().GetString("NazwaSpolki", 2), "");
  EXPECT_EQ(a.Fields().GetString("REGON"), "REGON-R4");
  EXPECT_EQ(a.Fields().GetString("Rodzaj"), "Rodzaj R4");
  for (const TLumpSumRateField& r : LumpSumRateFields())
    EXPECT_NEAR(a.Fields().GetCurrency(r.PIT28A), std::string(r.Rate) == "8,5" ? 800 : 0, kCent) << r.PIT28A;

  TFormReportFields& f = form->Fields();
  EXPECT_NEAR(f.GetCurrency("ZUSSpoleczne"), 700, kCent);
  EXPECT_NEAR(f.GetCurrency("RyczaltM", 1), 85, kCent);
  EXPECT_NEAR(f.GetCurrency("RyczaltM", 3), 95, kCent);  // the newer March record
  EXPECT_EQ(f.GetCurrency("RyczaltM", 5), 0);
  // The December record, created in the next year, fills KwotaRyczaltu.
  EXPECT_NEAR(f.GetCurrency("KwotaRyczaltu"), 120, kCent);

  // With both March records gone, March reads 0 while January keeps 85.
  Delete(*Section(owner, "RyczaltZaliczki"), marchOld);
  Delete(*Section(owner, "RyczaltZaliczki"), marchNew);
  Update(*form);
  EXPECT_EQ(f.GetCurrency("RyczaltM", 3), 0);
  EXPECT_NEAR(f.GetCurrency("RyczaltM", 1), 85, kCent);
}

// A form without "Wlasciciel" (or with another class under that name) stays unchanged.
TEST_F(OwnerBuildersTest, AFormWithoutItsOwnerStaysUnchanged) {
  TKlient& k = Business("X", TFormaEwidencji::KPiR);
  for (const char* id : {"PIT5_15", "PIT36_12", "PIT28_16"}) {
    SCOPED_TRACE(id);
    std::unique_ptr<OXNFormReportData> form = FReports.GetInstance(id, "", FTree.get());
    // A firm, not an owner, is given under "Wlasciciel"; the preset ZUSSpoleczne of 5 must survive
    // the fill.
    form->AddContextObject("Wlasciciel", k);
    form->Fields().SetIntegers("Rok", kRok);
    // Only the monthly PIT-5 form has Miesiac; the annual forms are left without it.
    if (form->Fields().FieldExists("Miesiac")) form->Fields().SetIntegers("Miesiac", 3);
    form->Fields().SetCurrencies("ZUSSpoleczne", 5);
    Update(*form);
    EXPECT_EQ(form->Fields().GetCurrency("ZUSSpoleczne"), 5);
  }
}

}  // namespace
}  // namespace kv::test
