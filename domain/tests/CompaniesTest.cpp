// Companies, persons, offices and owners: new-node values, defaults of records that lack a field, the
// registered address of natural persons under the one-letter keys.
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "domain/tests/DomainTestFixture.h"
#include "domain/DomainServices.h"
#include "engine/DataPacket.h"
#include "engine/OXNClassInfo.h"
#include "core/Passwords.h"

namespace kv::test {
namespace {

// The fixture adds FromRecord to DomainTest, which supplies FTree and the fixture nodes used
// below.
class CompaniesTest : public DomainTest {
 protected:
  // Node loaded from a record holding only Fields (as a stored node of an older file would be).
  template <class C, class F>
  std::unique_ptr<C> FromRecord(F fields) {
    // The record holds one node with ID 777 and key "r". The lambda writes the fields between
    // BeginNode and EndNode.
    TDataPacket record;
    record.BeginNode(DomainFixtureID(777), "r");
    fields(record);
    record.EndNode();
    // The packet is positioned on its first node after EndNode. RefreshContent then reads the node
    // from there.
    record.OpenFirstNode();
    auto node = std::make_unique<C>(FTree.get());
    // Fields the record lacks keep the defaults of a loaded node. These are not the values
    // InitNewNode sets, as the tests below show.
    node->RefreshContent(record);
    return node;
  }
};

TEST_F(CompaniesTest, ANewCompanyAndAStoredOneWithoutTheFields) {
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateRoots(FTree.get());
  // A node made through New gets the new-node values, for example Klient true and PrecyzjaFaktur
  // 2.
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
  // The name is written under its stored key "NZ". UwzglednijIndywidualneListyPlac is absent from
  // the record, and it reads true here, while a new company reads false.
  auto stored = FromRecord<TKlient>([](TDataPacket& r) { r.WriteAnsiString("NZ", "Stara"); });
  EXPECT_TRUE(stored->GetBoolean("UwzglednijIndywidualneListyPlac"));
  EXPECT_TRUE(stored->GetBoolean("Klient"));
  EXPECT_EQ(stored->GetInteger("PrecyzjaFaktur"), 2);
  EXPECT_EQ(stored->GetNodeDescription(), "Stara");
  // OFPlec 2 makes Kobieta true and Mezczyzna false, so both booleans are derived from that one
  // enum.
  company->SetFieldValue("OFPlec", Variant(2));
  EXPECT_TRUE(company->GetBoolean("Kobieta"));
  EXPECT_FALSE(company->GetBoolean("Mezczyzna"));
  company->SetFieldValue("FakturySposobWyliczaniaVAT", Variant(1));
  EXPECT_EQ(company->GetInteger("FakturySposobWyliczaniaVATInt"), 1);
}

TEST_F(CompaniesTest, ATaxOfficeWithoutACodeReadsADash) {
  // An office loaded from an empty record gets the code "-", and KodDostepny is false for it.
  auto office = FromRecord<TUrzadSkarbowy>([](TDataPacket&) {});
  EXPECT_EQ(office->FKodUrzedu, "-");
  EXPECT_FALSE(office->GetBoolean("KodDostepny"));
  EXPECT_EQ(office->FNazwa, "Urząd Skarbowy");
  EXPECT_EQ(office->GetNodeDescription(), "Urząd Skarbowy");
  // After the code is emptied, KodDostepny reads true.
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
  // For a natural person the one-letter key "U" is read as the registered-address street ZUlica,
  // and "Ulica" stays the home street.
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
  // A new owner and a stored one both read UlgaPodatkowa as true. Klient differs: false when new,
  // true when the record lacks it.
  EXPECT_TRUE(owner->GetBoolean("UlgaPodatkowa"));
  EXPECT_FALSE(owner->GetBoolean("Klient"));
  auto stored = FromRecord<TUdzialowiec>([](TDataPacket&) {});
  EXPECT_TRUE(stored->GetBoolean("UlgaPodatkowa"));
  EXPECT_TRUE(stored->GetBoolean("Klient"));
  // Shares: the owner's sections, two shares in one company, one without a company.
  auto& fixtureOwner = As<TUdzialowiec>(40);
  TNode* shares = FTree->GetNode(&fixtureOwner, "Udziały", false, false);
  // U2 names company 1 again, and U3 names no company.
  Stored<TUdzial>(shares, "U2", [](TUdzial& u) { u.FCompany.SetID(DomainFixtureID(1)); });
  Stored<TUdzial>(shares, "U3", [](TUdzial&) {});
  const std::string firm = GUIDToString(DomainFixtureID(1));
  // The result is two 38-character GUID texts, 76 characters in all. The same company appears once
  // per share, and U3 adds nothing.
  EXPECT_EQ(fixtureOwner.GetAnsiString("UdzialyWFirmachIDS"), firm + firm);
  auto& lonely = Stored<TUdzialowiec>(Node(40)->Parent(), "Samotny");
  // An owner without shares gives an empty string.
  EXPECT_EQ(lonely.GetAnsiString("UdzialyWFirmachIDS"), "");
  // Each of the seven sections exists under a newly stored owner.
  for (const char* section : {"Forms", "Udziały", "Notes", "SkladkiZUS", "Tasks", "RyczaltZaliczki", "PITZaliczki"})
    EXPECT_NE(FTree->GetNode(&lonely, section, false, true), nullptr) << section;
}

// A section class of another unit, registered by the test in that unit's place.
class TArchiveStandIn : public TNode {
  OXN_CLASS(TArchiveStandIn, TNode)
};

TEST_F(CompaniesTest, SectionsOfOtherUnitsAreMadeWhenTheirClassIsRegistered) {
  TNode* owners = Node(40)->Parent();
  auto& without = Stored<TUdzialowiec>(owners, "Bez archiwum", [](TUdzialowiec&) {});
  // Until its class is registered, no DocArch section is made. Only nodes stored after the Add
  // call are checked for it.
  EXPECT_EQ(FTree->GetNode(&without, "DocArch", false, true), nullptr);
  GetOXNClassInfos().Add(TArchiveStandIn::StaticClass(), kArchiveSectionClassID);
  auto& with = Stored<TUdzialowiec>(owners, "Z archiwum", [](TUdzialowiec&) {});
  EXPECT_NE(dynamic_cast<TArchiveStandIn*>(FTree->GetNode(&with, "DocArch", false, true)), nullptr);
  auto& company = Stored<TKlient>(nullptr, "Nowa firma", [](TKlient&) {});
  EXPECT_NE(dynamic_cast<TArchiveStandIn*>(FTree->GetNode(&company, "DocArch", false, true)), nullptr);
  EXPECT_EQ(FTree->GetNode(&company, "Texts", false, true), nullptr);
  EXPECT_NE(FTree->GetNode(&company, "Forms", false, true), nullptr);
}

// The bytes of the record Node writes.
std::string WrittenRecord(TNode& node) {
  TDataPacket packet;
  packet.BeginNode(node.ID(), node.Key());
  node.SaveFields(packet, false, false, true);
  packet.EndNode();
  // The packet's bytes are returned as a string, so the tests can search the written record for
  // plain text.
  return std::string(reinterpret_cast<const char*>(packet.Data()), packet.BufferLen());
}

TEST_F(CompaniesTest, UserPasswordsAreStoredAsSaltedHashes) {
  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  auto* user = TNode::New<TUzytkownik>(*roots, nullptr, "jan", nullptr);
  // With no password set, only the empty string passes the check.
  EXPECT_TRUE(user->CheckPassword(""));  // no password yet
  EXPECT_FALSE(user->CheckPassword("Tajne-Haslo-7"));
  user->SetAnsiString("Password", "Tajne-Haslo-7");
  EXPECT_TRUE(OXNPasswords::IsHashed(user->GetAnsiString("Password")));
  const std::string record = WrittenRecord(*user);
  // The written record holds the "pbkdf2-sha256$" hash form and never the plain text.
  EXPECT_EQ(record.find("Tajne-Haslo-7"), std::string::npos);
  EXPECT_NE(record.find("pbkdf2-sha256$"), std::string::npos);
  const TGUID id = user->ID();
  // The updates are applied and the roots dropped before the tree is reopened. The user is then
  // read back from storage by its ID, not taken from memory.
  roots->ApplyUpdates(true);
  roots.reset();
  ReopenTree();
  auto* stored = dynamic_cast<TUzytkownik*>(FTree->GetNode(id, false, false));
  ASSERT_NE(stored, nullptr);
  EXPECT_TRUE(stored->CheckPassword("Tajne-Haslo-7"));
  // The check is case-sensitive and rejects the empty string once a password exists.
  EXPECT_FALSE(stored->CheckPassword("tajne-haslo-7"));
  EXPECT_FALSE(stored->CheckPassword(""));
  // A hash assigned as it stands (a copy of another user's) is kept, not hashed again.
  std::unique_ptr<TNodeSet> again = TNodeSet::CreateRoots(FTree.get());
  auto* other = TNode::New<TUzytkownik>(*again, nullptr, "anna", nullptr);
  // The value is already in hash form, so it is stored as it stands and compares equal to the
  // source.
  other->SetAnsiString("Password", stored->GetPassword());
  EXPECT_EQ(other->GetPassword(), stored->GetPassword());
}

TEST_F(CompaniesTest, AnOlderFilesPlainPasswordChecksAndIsHashedWhenSaved) {
  // A record from an older file holds the password in plain text, and the check still accepts it.
  auto old = FromRecord<TUzytkownik>([](TDataPacket& r) { r.WriteAnsiString("Password", "stare-haslo"); });
  EXPECT_TRUE(old->CheckPassword("stare-haslo"));
  EXPECT_FALSE(old->CheckPassword("stare-hasl0"));
  EXPECT_FALSE(old->CheckPassword(""));
  // Writing the record converts the password: afterwards the node holds a hash, and the original
  // password still checks.
  const std::string record = WrittenRecord(*old);
  EXPECT_EQ(record.find("stare-haslo"), std::string::npos);
  EXPECT_TRUE(OXNPasswords::IsHashed(old->GetPassword()));
  EXPECT_TRUE(old->CheckPassword("stare-haslo"));
  EXPECT_FALSE(old->CheckPassword("stare-hasl0"));
}

}  // namespace
}  // namespace kv::test
