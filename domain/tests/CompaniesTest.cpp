// Companies, persons, offices and owners: new-node values, defaults of records that lack a field, the
// registered address of natural persons under the one-letter keys.
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/DataPacket.h"

namespace kv::test {
namespace {

class CompaniesTest : public DomainTest {
 protected:
  // Node loaded from a record holding only Fields (as a stored node of an older file would be).
  template <class C, class F>
  std::unique_ptr<C> FromRecord(F fields) {
    TDataPacket record;
    record.BeginNode(DomainFixtureID(777), "r");
    fields(record);
    record.EndNode();
    record.OpenFirstNode();
    auto node = std::make_unique<C>(FTree.get());
    node->RefreshContent(record);
    return node;
  }
};

TEST_F(CompaniesTest, ANewCompanyAndAStoredOneWithoutTheFields) {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  auto* company = TNode::New<TKlient>(*set, nullptr, "Nowa", nullptr);
  EXPECT_TRUE(company->GetBoolean("Klient"));
  EXPECT_EQ(company->GetInteger("PrecyzjaFaktur"), 2);
  EXPECT_EQ(company->GetInteger("AutoNumeracjaFakturNastepnyNumerWMiesiacu"), 1);
  EXPECT_EQ(company->GetInteger("AutoNumeracjaFakturNastepnyNumerWRoku"), 1);
  EXPECT_FALSE(company->GetBoolean("DrukujKazdyRejestrOdNowejStrony"));
  EXPECT_FALSE(company->GetBoolean("DrukujKolumneKPiRUwagi"));
  EXPECT_FALSE(company->GetBoolean("UwzglednijIndywidualneListyPlac"));
  EXPECT_EQ(company->GetEnum("TrybNumerowania"), 0);
  EXPECT_EQ(company->GetEnum("AutoNumeracjaFakturTrybNumerowania"), 0);
  auto stored = FromRecord<TKlient>([](TDataPacket& r) { r.WriteAnsiString("NZ", "Stara"); });
  EXPECT_TRUE(stored->GetBoolean("UwzglednijIndywidualneListyPlac"));
  EXPECT_TRUE(stored->GetBoolean("Klient"));
  EXPECT_EQ(stored->GetInteger("PrecyzjaFaktur"), 2);
  EXPECT_EQ(stored->GetNodeDescription(), "Stara");
  company->SetFieldValue("OFPlec", Variant(2));
  EXPECT_TRUE(company->GetBoolean("Kobieta"));
  EXPECT_FALSE(company->GetBoolean("Mezczyzna"));
  company->SetFieldValue("FakturySposobWyliczaniaVAT", Variant(1));
  EXPECT_EQ(company->GetInteger("FakturySposobWyliczaniaVATInt"), 1);
}

TEST_F(CompaniesTest, ATaxOfficeWithoutACodeReadsADash) {
  auto office = FromRecord<TUrzadSkarbowy>([](TDataPacket&) {});
  EXPECT_EQ(office->FKodUrzedu, "-");
  EXPECT_FALSE(office->GetBoolean("KodDostepny"));
  EXPECT_EQ(office->FNazwa, "Urząd Skarbowy");
  EXPECT_EQ(office->GetNodeDescription(), "Urząd Skarbowy");
  office->FKodUrzedu = "";
  EXPECT_TRUE(office->GetBoolean("KodDostepny"));
  auto zus = FromRecord<TZUS>([](TDataPacket&) {});
  EXPECT_EQ(zus->FNazwa, "Zakład Ubezpieczeń Społecznych");
}

TEST_F(CompaniesTest, NaturalPersonsKeepTheRegisteredAddressUnderTheOneLetterKeys) {
  auto fill = [](TDataPacket& r) {
    r.WriteAnsiString("U", "Zameldowania");
    r.WriteAnsiString("Ulica", "Mieszkalna");
    r.WriteAnsiString("Imie", "Jan");
    r.WriteAnsiString("Nazwisko", "Kowalski");
  };
  auto person = FromRecord<TOsobaFizyczna>(fill);
  EXPECT_EQ(person->GetAnsiString("ZUlica"), "Zameldowania");
  EXPECT_EQ(person->GetAnsiString("Ulica"), "Mieszkalna");
  EXPECT_EQ(person->GetNodeDescription(), "Jan Kowalski");
  auto owner = FromRecord<TUdzialowiec>(fill);
  EXPECT_EQ(owner->GetAnsiString("ZUlica"), "Zameldowania");
  EXPECT_EQ(owner->GetAnsiString("Ulica"), "Mieszkalna");
  // An office (a TAdres of its own) keeps the street under "U".
  auto office = FromRecord<TUrzadSkarbowy>(fill);
  EXPECT_EQ(office->GetAnsiString("Ulica"), "Zameldowania");
}

TEST_F(CompaniesTest, OwnersNewAndStored) {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  auto* owner = TNode::New<TUdzialowiec>(*set, nullptr, "Nowy", nullptr);
  EXPECT_TRUE(owner->GetBoolean("UlgaPodatkowa"));
  EXPECT_FALSE(owner->GetBoolean("Klient"));
  auto stored = FromRecord<TUdzialowiec>([](TDataPacket&) {});
  EXPECT_TRUE(stored->GetBoolean("UlgaPodatkowa"));
  EXPECT_TRUE(stored->GetBoolean("Klient"));
  // Shares: the owner's sections, two shares in one company, one without a company.
  auto& fixtureOwner = As<TUdzialowiec>(40);
  TNode* shares = FTree->GetNode(&fixtureOwner, "Udziały", false, false);
  Stored<TUdzial>(shares, "U2", [](TUdzial& u) { u.FCompany.SetID(DomainFixtureID(1)); });
  Stored<TUdzial>(shares, "U3", [](TUdzial&) {});
  const std::string firm = GUIDToString(DomainFixtureID(1));
  EXPECT_EQ(fixtureOwner.GetAnsiString("UdzialyWFirmachIDS"), firm + firm);
  auto& lonely = Stored<TUdzialowiec>(Node(40)->Parent(), "Samotny");
  EXPECT_EQ(lonely.GetAnsiString("UdzialyWFirmachIDS"), "");
  for (const char* section : {"Forms", "Udziały", "Notes", "SkladkiZUS", "Tasks", "DocArch", "RyczaltZaliczki",
                              "PITZaliczki"})
    EXPECT_NE(FTree->GetNode(&lonely, section, false, true), nullptr) << section;
}

}  // namespace
}  // namespace kv::test
