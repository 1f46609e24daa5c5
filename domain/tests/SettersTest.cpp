// The names a setter reports as changed: its own, and for the number parts of a document, a month and the
// second name of NettoBO the properties composed from them.
#include "domain/Dokument.h"
#include "domain/Ewidencje.h"
#include "domain/tests/DomainTestFixture.h"
#include "engine/tests/RecordingNodeSet.h"

namespace kv::test {
namespace {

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
