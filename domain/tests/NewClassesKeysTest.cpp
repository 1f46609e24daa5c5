// Storage keys of the payroll, fixed-asset and invoicing classes, the contract nodes read back from the page
// file, and the fixed asset's calculated fields.
#include <memory>
#include <string>
#include <vector>

#include "domain/Faktury.h"
#include "domain/Place.h"
#include "domain/SrodkiTrwale.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/DataPacket.h"
#include "engine/OXNClassInfo.h"

namespace kv::test {
namespace {

class ClassKeysTest : public DomainTest {};

TEST_F(ClassKeysTest, PropertiesAreStoredUnderTheirKeysAndReadBack) {
  // Most keys are short codes, but KosztyUzyskaniaUwzglednij and Indeks are stored under their own
  // names. Keys belong to a class, so "R", "M" and "O" each appear for two classes.
  const TKeyCase cases[] = {
      {&TPracownik::StaticClass, "EtatLicznik", "EL", Variant(3)},
      {&TPracownik::StaticClass, "KosztyUzyskania", "KU", Variant(139.06)},
      {&TPracownik::StaticClass, "Zatrudniony", "ZT", Variant(false)},
      {&TPracownik::StaticClass, "ZKod", "K", Variant("00-950")},
      {&TPlaceRok::StaticClass, "Rok", "R", Variant(2008)},
      {&TPlaceMiesiac::StaticClass, "Miesiac", "M", Variant(7)},
      {&TListaPlac::StaticClass, "Nazwa", "A", Variant("Lipiec")},
      {&TListaPlacPracownik::StaticClass, "KosztyUzyskaniaPracownika", "#", Variant(111.25)},
      {&TListaPlacPracownik::StaticClass, "UlgaPodatkowaPracownika", "@", Variant(48.9)},
      {&TListaPlacPracownik::StaticClass, "ZasilekOpiekunczy", "1", Variant(15.5)},
      {&TListaPlacPracownik::StaticClass, "DodatekNZP2", "&", Variant(9.0)},
      {&TListaPlacPracownik::StaticClass, "ZUSNaliczSpoleczne", "+", Variant(true)},
      {&TListaPlacPracownik::StaticClass, "StawkaPodatku", "-", Variant(18.0)},
      {&TListaPlacPracownik::StaticClass, "DoWyplatyPrzelew", "!", Variant(1000.0)},
      {&TListaPlacPracownik::StaticClass, "KosztyUzyskaniaUwzglednij", "KosztyUzyskaniaUwzglednij", Variant(true)},
      {&TSTSrodekTrwaly::StaticClass, "NumerFabryczny", "Q", Variant("SN-1")},
      {&TSTSrodekTrwaly::StaticClass, "StawkaAmortyzacyjna", "O", Variant(20.0)},
      {&TSTSrodekTrwaly::StaticClass, "Lokal", "L", Variant("4a")},
      {&TSTSrodekTrwaly::StaticClass, "DaneTechniczne", "CD", Variant("1.6")},
      {&TSTUmorzenie::StaticClass, "Rata", "R", Variant(120.5)},
      {&TSTZmianaWartosci::StaticClass, "Opis", "O", Variant("Ulepszenie")},
      {&TSTZmianaOsobyOdpowiedzialnej::StaticClass, "Uwagi", "U", Variant("od lipca")},
      {&TFakturyKontrahent::StaticClass, "UpowaznieniStr", "FUS", Variant("J. Nowak")},
      {&TFakturyUstawienia::StaticClass, "MiejsceWystawieniaFaktury", "M", Variant("Kraków")},
      {&TProdukt::StaticClass, "Indeks", "Indeks", Variant("X1")},
      {&TProdukt::StaticClass, "CenaSprzedazy", "T", Variant(19.99)},
  };
  // The array converts to the helper's span. Each case becomes a root node, its record is checked
  // for the key, and its text is compared after a reopen.
  ExpectStoredUnderKeysAndReadBack(cases);
}

// The contract nodes are registered under their class ids as payroll nodes: a stored node of each class
// loads from the page file as that class.
TEST_F(ClassKeysTest, ContractNodesLoadFromThePageFileAsTheirClasses) {
  struct Case {
    int32_t ClassID;
    const OXNClass& (*Class)();
  } cases[] = {{2309, &TUmowyZlecenia::StaticClass},
               {2310, &TUmowyDzielo::StaticClass},
               {2311, &TUmowaZlecenia::StaticClass},
               {2312, &TUmowaDzielo::StaticClass}};
  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  std::vector<TGUID> ids;
  for (const Case& c : cases) {
    // Looking up the class ID in the registry must yield the very class object, so the two are
    // compared by address.
    EXPECT_EQ(&GetOXNClassInfos().GetClass(c.ClassID), &c.Class()) << c.ClassID;
    // Each node is keyed by its class ID written as text.
    ids.push_back(TNode::Create(c.Class(), *roots, nullptr, std::to_string(c.ClassID), nullptr)->ID());
  }
  // The updates are applied before the set is released, and the set is released before ReopenTree
  // destroys the tree it points to.
  roots->ApplyUpdates(true);
  roots.reset();
  ReopenTree();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ClassID);
    TNode* node = FTree->GetNode(ids[i], false, false);
    ASSERT_NE(node, nullptr);
    // The class comes from the stored record: after the reopen the node is built from the page
    // file, not kept from before.
    EXPECT_EQ(&node->ClassType(), &cases[i].Class());
    // Each contract class derives from TPlaceNode.
    EXPECT_NE(dynamic_cast<TPlaceNode*>(node), nullptr);
    EXPECT_EQ(node->DBClassInfo().ClassID(), cases[i].ClassID);
  }
}

TEST_F(ClassKeysTest, FixedAssetCalculatedFieldsAreWrittenOnlyIntoAnEditableCopy) {
  auto& asset = Stored<TSTSrodekTrwaly>(nullptr, "st", [](TSTSrodekTrwaly& a) {
    a.FNazwa = "Frezarka";
    // The value is accepted only because the node is still new and being filled inside Stored.
    a.SetWartoscNetto(1000);  // a new node accepts the value
  });
  const TGUID id = asset.ID();
  ReopenTree();
  auto& cached = dynamic_cast<TSTSrodekTrwaly&>(*FTree->GetNode(id, false, false));
  // FWartoscNetto is not written to the page file, so the node read back holds 0 while FNazwa
  // survives.
  EXPECT_EQ(cached.FWartoscNetto, 0);  // not stored
  EXPECT_EQ(cached.FNazwa, "Frezarka");
  // On the cached node, both the direct setter and the set-by-name path raise OXNException.
  EXPECT_THROW(cached.SetUmorzenie(10), OXNException);
  EXPECT_THROW(cached.SetFieldValue("WartoscInwentarzowa", Variant(5.0)), OXNException);

  std::unique_ptr<TNodeSet> roots = TNodeSet::CreateRoots(FTree.get());
  // BeginEdit hands out an editable copy, where both paths succeed.
  auto& copy = dynamic_cast<TSTSrodekTrwaly&>(*roots->BeginEdit(id));
  copy.SetUmorzenie(250);
  copy.SetFieldValue("WartoscInwentarzowa", Variant(750.0));
  EXPECT_EQ(copy.FUmorzenie, 250);
  // The value set by field name is read back through the same name.
  EXPECT_EQ(copy.GetDouble("WartoscInwentarzowa"), 750);
}

}  // namespace
}  // namespace kv::test
