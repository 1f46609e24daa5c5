// The VAT document: totals, the register, the split of input VAT by the sales structure, the split of an
// undocumented sale by the purchase structure, the VAT date's extra field, the vehicle's name, the book
// columns of any VAT document.
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/Klient.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/DataPacket.h"

namespace kv::test {
namespace {

// Each helper stores its node under a node kept by MakeBooks, so MakeBooks must run before
// Register or Doc. A test that calls MakeBooks again repoints every field at the nodes of that
// later call.
class VATDocumentTest : public DomainTest {
 protected:
  // A company with the year 2026 (partial deduction Deduct with the percentage P) and its March.
  void MakeBooks(bool deduct, double p) {
    FCompany = &Stored<TKlient>(nullptr, "F");
    // The year is stored in the company's Ewidencje/Lata section, which is found by path under the
    // company stored at the root.
    TNode* lata = FTree->GetNode(FCompany, "Ewidencje/Lata", false, false);
    // The lambda sets the partial-deduction flag and percentage, and the structure-split tests
    // read them through the document's year.
    FYear = &Stored<TRok>(lata, "2026", [&](TRok& y) {
      y.SetInteger("Rok", 2026);
      y.SetBoolean("VATOdliczenieCzesciowe", deduct);
      y.SetDouble("VATOdliczenieCzescioweProcent", p);
    });
    FMonth = &Stored<TMiesiac>(FYear, "3", [](TMiesiac& m) { m.SetInteger("Miesiac", 3); });
    // Documents go in the Dokumenty section of month 3. Doc stores every document there, so a test
    // can only build documents of that one month.
    FDocs = FTree->GetNode(FMonth, "Dokumenty", false, false);
    // Registers hang under the company, not under the year, so the same register section serves
    // every year of the company.
    FRegisters = FTree->GetNode(FCompany, "Ewidencje/VAT/RejestryVAT", false, false);
  }
  // The optional structure register's ID goes into FRejestrVATStrukturyRef. This is how an
  // undocumented-sale register names the purchase register whose structure splits its sales.
  TRejestrVAT& Register(const char* name, TTypVAT type, const TRejestrVAT* structure = nullptr) {
    return Stored<TRejestrVAT>(FRegisters, name, [&](TRejestrVAT& r) {
      r.SetAnsiString("Nazwa", name);
      r.SetEnum("Typ", static_cast<uint16_t>(type));
      if (structure) r.FRejestrVATStrukturyRef.SetID(structure->ID());
    });
  }
  // Stores a VAT document in the current month's Dokumenty section, and the caller's fill sets its
  // fields.
  template <class F>
  TDokumentVAT& Doc(const char* key, F fill) {
    return Stored<TDokumentVAT>(FDocs, key, fill);
  }

  // These point at the nodes of the latest MakeBooks call and are null until it runs.
  TNode* FCompany = nullptr;
  TRok* FYear = nullptr;
  TMiesiac* FMonth = nullptr;
  TNode* FDocs = nullptr;
  TNode* FRegisters = nullptr;
};

TEST_F(VATDocumentTest, APurchaseInAStructureRegisterSplitsByTheYearsPercentage) {
  struct TCase {
    double P, Netto23, VAT23;
    double Netto23ZO, Netto23BO, VAT23ZO, VAT23BO;
  };
  // In each case P % of the amount is the deductible share (ZO) and the rest the non-deductible
  // one (BO). At 33 % the exact shares 0.165 and 0.335 round to 0.17 and 0.34, which add up to
  // 0.51, one grosz over the Netto.
  const TCase cases[] = {{60, 100.00, 23.00, 60.00, 40.00, 13.80, 9.20}, {33, 0.50, 0, 0.17, 0.34, 0, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.P);
    MakeBooks(true, c.P);
    TRejestrVAT& reg = Register("Zakupy ze struktury", TTypVAT::tvZakupStrukturaSprzedazy);
    TDokumentVAT& doc = Doc("z", [&](TDokumentVAT& d) {
      // Type 1 is the document type that splits, while the next test shows that types 0 and 5 do
      // not.
      d.SetEnum("TypDokumentu", 1);
      d.FRejestrVATRef.SetID(reg.ID());
      d.SetDouble("Netto23", c.Netto23);
      d.SetDouble("VAT23", c.VAT23);
    });
    EXPECT_TRUE(doc.GetBoolean("VATOdliczanyStrukturaSprzedazy"));
    EXPECT_DOUBLE_EQ(doc.GetDouble("Netto23ZO"), c.Netto23ZO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("Netto23BO"), c.Netto23BO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("VAT23ZO"), c.VAT23ZO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("VAT23BO"), c.VAT23BO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("Brutto23ZO"), c.Netto23ZO + c.VAT23ZO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("Brutto23BO"), c.Netto23BO + c.VAT23BO);
    // NettoZO is Netto less the non-deductible share: each share is rounded on its own.
    EXPECT_DOUBLE_EQ(doc.GetDouble("NettoZO"), c.Netto23 - c.Netto23BO);
    // At 33 % the total deductible net is 0.50 - 0.34 = 0.16, not the rounded 0.17 share. VAT
    // follows the same rule: 23.00 - 9.20 = 13.80 at 60 %.
    EXPECT_DOUBLE_EQ(doc.GetDouble("VATZO"), c.VAT23 - c.VAT23BO);
    // Only the 23 % rate is filled, so the non-deductible net and the structure-purchase net both
    // equal that rate's BO share.
    EXPECT_DOUBLE_EQ(doc.GetDouble("NettoNieDoOdliczenia"), c.Netto23BO);
    EXPECT_DOUBLE_EQ(doc.GetDouble("NettoZakupBOStruktura"), c.Netto23BO);
    EXPECT_EQ(doc.GetEnum("TypVAT"), 3);
  }
}

// Half-grosz shares round away from zero at any amount: a floating product lands a hair below the half.
TEST_F(VATDocumentTest, HalfGroszSharesOfTheSplitRoundUp) {
  struct TCase {
    double P;
    const char* Rate;
    double Netto, NettoZO, NettoBO;
  };
  // The rows cover the 23, 22, 8 and 5 rate fields, and amounts up to 10^9, so the rounding must
  // hold for every rate and at a magnitude where a double keeps few fractional digits.
  const TCase cases[] = {
      {12.5, "23", 8193.80, 1024.23, 7169.58},              // 1024.225 and 7169.575
      {75, "22", 8192.38, 6144.29, 2048.10},                // 6144.285 and 2048.095
      {75, "8", 65536.18, 49152.14, 16384.05},              // 49152.135 and 16384.045
      {33, "23", 0.50, 0.17, 0.34},                         // 0.165 and 0.335
      {12.5, "5", 1000000000.04, 125000000.01, 875000000.04},  // 10^9 zł
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.P << " % of Netto" << c.Rate << " " << c.Netto);
    MakeBooks(true, c.P);
    TRejestrVAT& reg = Register("Zakupy ze struktury", TTypVAT::tvZakupStrukturaSprzedazy);
    TDokumentVAT& doc = Doc("z", [&](TDokumentVAT& d) {
      d.SetEnum("TypDokumentu", 1);
      d.FRejestrVATRef.SetID(reg.ID());
      // The field name is built from the rate: "Netto" + "8" gives Netto8, and the expected shares
      // are then Netto8ZO and Netto8BO.
      d.SetDouble(std::string("Netto") + c.Rate, c.Netto);
    });
    const std::string rate = c.Rate;
    // EXPECT_EQ compares exactly, so each share must be the very double of its rounded grosz
    // literal, not merely close to it.
    EXPECT_EQ(doc.GetDouble("Netto" + rate + "ZO"), c.NettoZO);
    EXPECT_EQ(doc.GetDouble("Netto" + rate + "BO"), c.NettoBO);
    // With one rate filled, the document-level deductible and non-deductible nets equal that
    // rate's shares. In the first row they add up to 1024.23 + 7169.58 = 8193.81, a grosz over the
    // Netto.
    EXPECT_EQ(doc.GetDouble("NettoDoOdliczenia"), c.NettoZO);
    EXPECT_EQ(doc.GetDouble("NettoNieDoOdliczenia"), c.NettoBO);
  }
}

// Types 0 and 5 in a structure register, and a purchase in a year without partial deduction, all
// keep the whole amount deductible: ZO holds everything and BO holds nothing.
TEST_F(VATDocumentTest, SalesUndocumentedSalesAndYearsWithoutPartialDeductionNeverSplit) {
  MakeBooks(true, 60);
  TRejestrVAT& reg = Register("Zakupy ze struktury", TTypVAT::tvZakupStrukturaSprzedazy);
  for (uint16_t type : {0, 5}) {
    TDokumentVAT& doc = Doc("s", [&](TDokumentVAT& d) {
      d.SetEnum("TypDokumentu", type);
      d.FRejestrVATRef.SetID(reg.ID());
      d.SetDouble("Netto23", 100);
      d.SetDouble("VAT23", 23);
    });
    EXPECT_FALSE(doc.GetBoolean("VATOdliczanyStrukturaSprzedazy")) << type;
    EXPECT_EQ(doc.GetDouble("Netto23ZO"), 100);
    EXPECT_EQ(doc.GetDouble("Netto23BO"), 0);
    EXPECT_EQ(doc.GetDouble("VATDoOdliczenia"), 23);
    EXPECT_EQ(doc.GetDouble("VATNieDoOdliczenia"), 0);
  }
  // The year is rebuilt with deduction off, so even a type-1 purchase in a fixed-assets structure
  // register is not split.
  MakeBooks(false, 60);
  TRejestrVAT& reg2 = Register("Zakupy 2", TTypVAT::tvZakupSrodkiTrwaleStrukturaSprzedazy);
  TDokumentVAT& doc = Doc("z", [&](TDokumentVAT& d) {
    d.SetEnum("TypDokumentu", 1);
    d.FRejestrVATRef.SetID(reg2.ID());
    d.SetDouble("Netto23", 100);
  });
  EXPECT_FALSE(doc.GetBoolean("VATOdliczanyStrukturaSprzedazy"));
  EXPECT_EQ(doc.GetDouble("Netto23ZO"), 100);
}

TEST_F(VATDocumentTest, TotalsAndADocumentWithoutARegister) {
  MakeBooks(false, 100);
  TDokumentVAT& doc = Doc("d", [](TDokumentVAT& d) {
    d.SetDouble("Netto23", 100);
    d.SetDouble("VAT23", 23);
    d.SetDouble("Netto8", 10);
    d.SetDouble("VAT8", 0.8);
    d.SetDouble("Netto0", 5);
    d.SetDouble("NettoZW", 7);
    d.SetDouble("NettoNP", 3);
    d.SetDouble("VATBO", 0.69);
  });
  EXPECT_DOUBLE_EQ(doc.GetDouble("Brutto23"), 123);
  EXPECT_DOUBLE_EQ(doc.GetDouble("Brutto8"), 10.8);
  // Netto sums the rated, zero-rate and exempt nets, 100 + 10 + 5 + 7 = 122, and leaves out
  // NettoNP.
  EXPECT_DOUBLE_EQ(doc.GetDouble("Netto"), 122);
  EXPECT_DOUBLE_EQ(doc.GetDouble("VAT"), 23.8);
  EXPECT_DOUBLE_EQ(doc.GetDouble("Brutto"), 145.8);  // with Netto0 and NettoZW
  EXPECT_DOUBLE_EQ(doc.GetDouble("BruttoZakup"), 133.8);  // without them
  // NettoZakup takes only the rated nets, 100 + 10 = 110, and BruttoZakup adds the VAT: 110 + 23.8
  // = 133.8.
  EXPECT_DOUBLE_EQ(doc.GetDouble("NettoZakup"), 110);
  // NettoZakupBO is the three nets that carry no VAT, 5 + 7 + 3 = 15, and BruttoZakupBO adds VATBO
  // to reach 15.69.
  EXPECT_DOUBLE_EQ(doc.GetDouble("NettoZakupBO"), 15);
  EXPECT_DOUBLE_EQ(doc.GetDouble("BruttoZakupBO"), 15.69);
  // NettoZNP is Netto with NettoNP added back: 122 + 3 = 125.
  EXPECT_DOUBLE_EQ(doc.GetDouble("NettoZNP"), 125);
  // BruttoZBO adds NettoNP and VATBO to Brutto, and BruttoBOiStruktura is just those two, 3 +
  // 0.69.
  EXPECT_DOUBLE_EQ(doc.GetDouble("BruttoZBO"), 145.8 + 3.69);
  EXPECT_DOUBLE_EQ(doc.GetDouble("BruttoBOiStruktura"), 3.69);
  // Without a register, the register-derived fields fall back to TypVAT 0, an empty register name
  // and no structure split.
  EXPECT_EQ(doc.GetEnum("TypVAT"), 0);
  EXPECT_EQ(doc.GetAnsiString("RejestrVATStr"), "");
  EXPECT_FALSE(doc.GetBoolean("VATOdliczanyStrukturaSprzedazy"));
}

// The aggregators read the book columns by name from every VAT document: a tax-book entry gives its own
// columns, read back from the page file; any other document gives kNDK (0).
TEST_F(VATDocumentTest, BookColumnsOfAnyVATDocument) {
  MakeBooks(false, 100);
  // Only the tax-book entry sets Kolumna and Kolumna2. The other three classes have no such fields
  // to set.
  auto& kpir = Stored<TDokumentKPiR>(FDocs, "k", [](TDokumentKPiR& d) {
    d.SetEnum("Kolumna", static_cast<uint16_t>(TKolumnyKPiR::kPS));
    d.SetEnum("Kolumna2", static_cast<uint16_t>(TKolumnyKPiR::kZTH));
  });
  // The IDs are kept because, after the tree is reopened, each document is found again by its ID.
  const TGUID ids[] = {kpir.ID(), Stored<TDokumentR>(FDocs, "r").ID(), Doc("v", [](TDokumentVAT&) {}).ID(),
                       Stored<TDokumentKR>(FDocs, "kr").ID()};
  // Reopening reads the nodes back from the page file, so the tax-book columns must come from the
  // stored Kolumna fields.
  ReopenTree();
  struct Case {
    int Index;
    uint16_t Kolumna, Kolumna2;
  } cases[] = {{0, 7, 10}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  for (const Case& c : cases) {
    TNode* doc = FTree->GetNode(ids[c.Index], false, false);
    SCOPED_TRACE(doc->ClassType().ClassName());
    EXPECT_EQ(doc->GetEnum("KolumnaBP"), c.Kolumna);
    EXPECT_EQ(doc->GetEnum("Kolumna2BP"), c.Kolumna2);
    // Both BP fields are marked DontSave in every class, so their values are never written and
    // must come from each document's own fields.
    EXPECT_TRUE(doc->DBClassInfo().GetFieldDef("KolumnaBP")->DontSave);
    EXPECT_TRUE(doc->DBClassInfo().GetFieldDef("Kolumna2BP")->DontSave);
  }
}

// The VAT aggregator of the undocumented-sale split: the documents of the month it was opened for.
class TFakeVATAggregator : public IVATAggregator {
 public:
  // FDocs stays null until OpenMonth runs, so Docs must not be called before OpenMonth.
  TFakeVATAggregator(TBaseDBTree& tree, TNode* docs) : FTree(tree), FDocsNode(docs) {}
  // It records the arguments for the test to check but ignores them when it picks documents: it
  // returns every VAT document under the node.
  void OpenMonth(const TGUID& companyID, int year, int month, bool takeInPrevious, bool filterByVATDate) override {
    Opened = {companyID, year, month, takeInPrevious, filterByVATDate};
    FDocs = TNodeSet::CreateChildren(&FTree, FDocsNode, &TDokumentVAT::StaticClass());
  }
  TNodeSet& Docs() override { return *FDocs; }
  struct TOpened {
    TGUID Company;
    int Year, Month;
    bool TakeInPrevious, FilterByVATDate;
  };
  // Opened is static because the test never holds the aggregator it installs. It keeps the last
  // call's values, even across tests.
  static inline TOpened Opened{};

 private:
  TBaseDBTree& FTree;
  TNode* FDocsNode;
  std::unique_ptr<TNodeSet> FDocs;
};

TEST_F(VATDocumentTest, AnUndocumentedSaleIsSplitByThePurchaseStructure) {
  MakeBooks(false, 100);
  TRejestrVAT& purchases = Register("Zakup", TTypVAT::tvZakup);
  TRejestrVAT& other = Register("Inny", TTypVAT::tvZakup);
  TRejestrVAT& undocumented = Register("Nieudokumentowana", TTypVAT::tvSprzedazNieudokumentowana, &purchases);
  // p1 and p2 give 123 and 100 gross, 223 in all. The sale's 1000 splits as 1000 * 123 / 223 =
  // 551.57 gross at 23 %, which is 448.43 net plus 103.14 VAT, and as 1000 * 100 / 223 = 448.43
  // for the zero-rate purchase.
  Doc("p1", [&](TDokumentVAT& d) {
    d.FRejestrVATRef.SetID(purchases.ID());
    d.SetDouble("Netto23", 100);
    d.SetDouble("VAT23", 23);
  });
  Doc("p2", [&](TDokumentVAT& d) {
    d.FRejestrVATRef.SetID(purchases.ID());
    d.SetDouble("Netto0", 100);
  });
  Doc("p3", [&](TDokumentVAT& d) {  // without VAT: left out
    d.FRejestrVATRef.SetID(purchases.ID());
    d.SetEnum("TypDokumentuVAT", 1);
    d.SetDouble("Netto23", 1000);
  });
  Doc("o", [&](TDokumentVAT& d) {  // another register: left out
    d.FRejestrVATRef.SetID(other.ID());
    d.SetDouble("Netto8", 1000);
  });
  TDokumentVAT& sale = Doc("s", [&](TDokumentVAT& d) {
    d.SetEnum("TypDokumentu", 5);
    d.FRejestrVATRef.SetID(undocumented.ID());
    d.SetDouble("SprzedazNieudokumentowana", 1000);
  });
  TDomainAggregators mine;
  TNode* docs = FDocs;
  // The fake returns every document in Dokumenty, so leaving out p3, o and the sale itself must be
  // done by the document's own filtering, not by the aggregator.
  mine.MakeVATAggregator = [docs](TBaseDBTree& tree) -> std::unique_ptr<IVATAggregator> {
    return std::make_unique<TFakeVATAggregator>(tree, docs);
  };
  TScopedInstall<TDomainAggregators> installed = InstallDomainAggregators(std::move(mine));
  EXPECT_TRUE(sale.GetBoolean("VATNaleznyObliczanyStrukturaZakupu"));
  TStrukturaZakupu s;
  sale.PrzeliczVATNaleznyStrukturaZakupu(s);
  // The aggregators are uninstalled right after the computation, so the checks that follow do not
  // depend on them.
  installed.Reset();
  EXPECT_DOUBLE_EQ(s.Brutto[0], 551.57);
  EXPECT_DOUBLE_EQ(s.Netto[0], 448.43);
  // 551.57 - 448.43 in doubles is not exactly 103.14, so VAT is checked within a tolerance.
  EXPECT_NEAR(s.VAT[0], 103.14, 1e-9);
  EXPECT_DOUBLE_EQ(s.Netto0, 448.43);
  EXPECT_EQ(s.Brutto[2], 0);
  EXPECT_EQ(s.NettoZW, 0);
  EXPECT_EQ(TFakeVATAggregator::Opened.Company, FCompany->ID());
  EXPECT_EQ(TFakeVATAggregator::Opened.Year, 2026);
  EXPECT_EQ(TFakeVATAggregator::Opened.Month, 3);
  // The document asks for its company's month 3 of 2026, with both the previous-periods flag and
  // the VAT-date filter set.
  EXPECT_TRUE(TFakeVATAggregator::Opened.TakeInPrevious);
  EXPECT_TRUE(TFakeVATAggregator::Opened.FilterByVATDate);
  // A sale outside such a register stays all zero, without an aggregator.
  TDokumentVAT& plain = Doc("x", [](TDokumentVAT& d) { d.SetEnum("TypDokumentu", 5); });
  EXPECT_FALSE(plain.GetBoolean("VATNaleznyObliczanyStrukturaZakupu"));
  // Brutto[0] is set first to show that the call clears the structure rather than leaving the
  // earlier values in place.
  s.Brutto[0] = 1;
  plain.PrzeliczVATNaleznyStrukturaZakupu(s);
  EXPECT_EQ(s.Brutto[0], 0);
}

TEST_F(VATDocumentTest, TheVATDateDefaultsToTheDocumentDate) {
  MakeBooks(false, 100);
  const TDateTime data = EncodeDate(2026, 3, 10);
  TDokumentVAT& same = Doc("a", [&](TDokumentVAT& d) {
    d.SetDateTime("Data", data);
    d.SetDateTime("DataVAT", data);
  });
  TDokumentVAT& later = Doc("b", [&](TDokumentVAT& d) {
    d.SetDateTime("Data", data);
    d.SetDateTime("DataVAT", data + 20);
  });
  const TGUID ids[] = {same.ID(), later.ID()};
  // After the reopen, both the equal and the later VAT date must read back exactly as they were
  // set.
  ReopenTree();
  EXPECT_EQ(FTree->GetNode(ids[0], false, false)->GetDateTime("DataVAT"), data);
  EXPECT_EQ(FTree->GetNode(ids[1], false, false)->GetDateTime("DataVAT"), data + 20);
  // A record written without "E" reads the document date.
  TDataPacket record;
  // The packet holds one node with only the "D" field. OpenFirstNode places it at that node so
  // that RefreshContent can read it.
  record.BeginNode(ids[0], "c");
  record.WriteDateTime("D", data);
  record.EndNode();
  record.OpenFirstNode();
  // This node is built on the tree outside any set, so only RefreshContent gives it its dates.
  TDokumentVAT loaded(FTree.get());
  loaded.RefreshContent(record);
  EXPECT_EQ(loaded.FData, data);
  EXPECT_EQ(loaded.FDataVAT, data);
}

// A document naming a vehicle deleted since raised node-not-found from PojazdStr, which made every list
// showing the column unusable.
TEST_F(VATDocumentTest, PojazdStrOfADeletedVehicleIsEmpty) {
  MakeBooks(false, 100);
  TRejestrVAT& named = Register("Fiat Panda", TTypVAT::tvZakup);  // any node with a Nazwa stands for a car
  TDokumentVAT& present = Doc("a", [&](TDokumentVAT& d) { d.FPojazdID.SetID(named.ID()); });
  TDokumentVAT& without = Doc("c", [](TDokumentVAT&) {});
  // The name comes from the referenced node's Nazwa, and a document with no reference gives an
  // empty string.
  EXPECT_EQ(present.GetAnsiString("PojazdStr"), "Fiat Panda");
  EXPECT_EQ(without.GetAnsiString("PojazdStr"), "");
  // The database refuses to store a reference to a missing node; a document read from an older file or
  // edited before the car's deletion reaches it holds one.
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(FTree.get(), FDocs);
  auto* gone = TNode::New<TDokumentVAT>(*set, nullptr, "b", FDocs);
  // Reading PojazdStr for this missing node must give an empty string, not raise.
  gone->FPojazdID.SetID(DomainFixtureID(999999));
  EXPECT_EQ(gone->GetAnsiString("PojazdStr"), "");
}

}  // namespace
}  // namespace kv::test
