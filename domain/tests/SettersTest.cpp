// The names a setter reports as changed: its own, and for the number parts of a document, a month and the
// second name of NettoBO the properties composed from them.
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/tests/DomainTestFixture.h"

namespace kv::test {
namespace {

// A node set that records the changes its nodes report.
class TRecordingNodeSet : public IOXNNodeSet {
 public:
  IDBTree* Tree() override { return nullptr; }
  void AddNew(TNode&) override {}
  void NodeFieldChanged(TNode&, const std::string& fieldName) override { Changed.push_back(fieldName); }
  void NodeParentChanged(TNode&) override {}
  void NodeReverted(TNode&) override {}
  bool IsDataChainProducer() override { return false; }
  void BeforeNodeChange(const TGUID&) override {}
  void SendBeginEditToEditObservers(const TGUID&) override {}
  void SendEndEditToEditObservers(const TGUID&, bool) override {}
  TNode* XGet(const TGUID&) override { return nullptr; }
  TNode* RootNode() override { return nullptr; }
  IOXNNodeSet* InternalNodeSet() override { return nullptr; }

  std::vector<std::string> Changed;
};

class SettersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    RegisterDBTypes(nullptr);
  }
  void TearDown() override { FEngine.reset(); }
  std::unique_ptr<TEngineScope> FEngine;
};

TEST_F(SettersTest, SettersReportTheComposedNamesTheyChange) {
  using TNames = std::vector<std::string>;
  struct TCase {
    const char* Property;
    Variant Value;
    TNames Reported;
  };
  const TCase cases[] = {
      {"Symbol", Variant("12"), {"Symbol", "SymbolNumer", "Numer", "SymbolDokumentu"}},
      {"SymbolPrefix", Variant("A/"), {"SymbolPrefix", "SymbolNumer", "Numer", "SymbolDokumentu"}},
      {"SymbolSufix", Variant("/K"), {"SymbolSufix", "SymbolNumer", "Numer", "SymbolDokumentu"}},
      {"SymbolTyp", Variant("FV"), {"SymbolTyp", "SymbolNumer", "SymbolDokumentu"}},
      {"Opis", Variant("x"), {"Opis"}},
      {"NettoNP", Variant(2.5), {"NettoBO", "NettoNP"}},
      {"Netto8", Variant(2.5), {"Netto8"}},
      {"Kolumna", Variant(7), {"Kolumna"}},
  };
  for (const TCase& c : cases) {
    TRecordingNodeSet set;
    TDokumentKPiR doc;
    doc.SetNodeSet(&set);
    doc.SetFieldValue(c.Property, c.Value);
    EXPECT_EQ(set.Changed, c.Reported) << c.Property;
    doc.CancelUpdate();
  }
  TRecordingNodeSet set;
  TMiesiac month;
  month.SetNodeSet(&set);
  month.SetMiesiac(4);
  EXPECT_EQ(set.Changed, (TNames{"Miesiac", "MiesiacStr"}));
  month.CancelUpdate();
  EXPECT_EQ(month.FMiesiac, 0);  // the edit's snapshot restored it
}

}  // namespace
}  // namespace kv::test
