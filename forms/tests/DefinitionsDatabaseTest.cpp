// The look-ups in the definitions database: a definition that is really absent (no row, no file) answers
// quietly, a database that is there but damaged answers the same and is reported through the warnings
// channel, so that damage is not taken for a missing definition.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/DefinitionsDatabase.h"
#include "core/Warnings.h"
#include "forms/tests/FormsFixture.h"
#include "sql/SQLite.h"

namespace kv {
namespace {

class DefinitionsDatabaseTest : public ::testing::Test {
 protected:
  DefinitionsDatabaseTest()
      : FCapture(InstallWarningHandler([this](const std::string& text) { FWarnings.push_back(text); })) {}

  test::TTempFolder FFolder;
  std::vector<std::string> FWarnings;
  TScopedInstall<TWarningHandler> FCapture;
};

TEST_F(DefinitionsDatabaseTest, AnAbsentDefinitionAnswersQuietly) {
  const std::string file = FFolder.File("defs.db");
  test::WriteDefinitionsDatabase(file);
  EXPECT_EQ(LookUpCountryCode(file, "polska"), "PL");
  EXPECT_EQ(LookUpCountryCode(file, "Atlantyda"), "");
  ASSERT_TRUE(LookUpTaxOffice(file, "1471").has_value());
  EXPECT_EQ(LookUpTaxOffice(file, "1471")->KontoPIT, "22 1010 0000");
  EXPECT_FALSE(LookUpTaxOffice(file, "9999").has_value());
  // No file at all: a program installed without its definitions.
  const std::string missing = FFolder.File("brak.db");
  EXPECT_EQ(LookUpCountryCode(missing, "Polska"), "");
  EXPECT_FALSE(LookUpTaxOffice(missing, "1471").has_value());
  EXPECT_TRUE(FWarnings.empty()) << FWarnings.front();
}

TEST_F(DefinitionsDatabaseTest, ADamagedDatabaseIsReportedNotTakenForAMissingDefinition) {
  struct TCase {
    const char* Name;
    std::function<void(const std::string&)> Make;
  };
  const std::vector<TCase> cases = {
      {"not a database",
       [](const std::string& file) {
         std::ofstream out(file, std::ios::binary);
         for (int i = 0; i < 200; ++i) out << "to nie jest baza danych ";
       }},
      {"a database without its tables",
       [](const std::string& file) { TSQLiteDatabase(file).Exec("CREATE TABLE inna (x INTEGER)"); }},
      {"a database cut short",
       [](const std::string& file) {
         const std::string whole = file + ".whole";
         test::WriteDefinitionsDatabase(whole);
         std::ifstream in(whole, std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), {});
         std::ofstream(file, std::ios::binary) << bytes.substr(0, 100);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = FFolder.File(std::string(c.Name) + ".db");
    c.Make(file);
    FWarnings.clear();
    EXPECT_EQ(LookUpCountryCode(file, "Polska"), "");
    EXPECT_FALSE(LookUpTaxOffice(file, "1471").has_value());
    ASSERT_EQ(FWarnings.size(), 2u);
    for (const std::string& w : FWarnings) {
      EXPECT_EQ(w.rfind("DefinitionsDatabase: ", 0), 0u) << w;
      EXPECT_NE(w.find(file), std::string::npos) << w;
    }
  }
}

}  // namespace
}  // namespace kv
