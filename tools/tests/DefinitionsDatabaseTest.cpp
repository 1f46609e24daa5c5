// The definitions database: its sources are read or refused with the line named, the database written
// from them has the columns the program reads (keyed rows with their ID and GUID, empty cells as NULL), and
// the database the build ships holds every tax office and country of its sources, found by the form
// engine's look-ups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "catalogue/DefinitionsDatabase.h"
#include "core/Exceptions.h"
#include "core/Text.h"
#include "defsdb/DefsDb.h"
#include "sql/SQLite.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using defsdb::ParseDefsTable;
using defsdb::TDefsTable;

std::string ErrorOf(const std::string& text, const std::string& key) {
  try {
    ParseDefsTable(text, "us.csv", "us", key);
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST(DefsDbSource, ReadsCommentsQuotesAndEmptyCells) {
  const TDefsTable t = ParseDefsTable(
      "# source: the ministry's dictionary\n\nKodUrzedu;Nazwa;KontoPIT\r\n0202;\"Urząd \"\"A\"\"; B\";\n1471;US;12\n",
      "us.csv", "us", "KodUrzedu");
  EXPECT_EQ(t.Name, "us");
  EXPECT_EQ(t.Columns, (std::vector<std::string>{"KodUrzedu", "Nazwa", "KontoPIT"}));
  ASSERT_EQ(t.Rows.size(), 2u);
  EXPECT_EQ(t.Rows[0], (std::vector<std::string>{"0202", "Urząd \"A\"; B", ""}));
  EXPECT_EQ(t.Rows[1], (std::vector<std::string>{"1471", "US", "12"}));
}

TEST(DefsDbSource, RefusesASourceItCannotReadWithTheLineNamed) {
  struct Case {
    const char* text;
    const char* key;
    const char* error;
  } cases[] = {
      {"# only a comment\n", "", "us.csv:1: no header line naming the columns"},
      {"A;;B\n", "", "us.csv:1: a column without a name"},
      {"A;A\n", "", "us.csv:1: the column A is named twice"},
      {"GUID;Nazwa\n", "", "us.csv:1: the column GUID is made by the build"},
      {"Nazwa\n", "KodUrzedu", "us.csv:1: no key column KodUrzedu"},
      {"A;B\nx;y\n1;2;3\n", "", "us.csv:3: 3 cells in a row of 2 columns"},
      {"A;B\n\"x;y\n", "", "us.csv:2: a quoted cell is not closed"},
      {"KodUrzedu;Nazwa\n02a2;x\n", "KodUrzedu", "us.csv:2: the key \"02a2\" is not 1 to 12 digits"},
      {"KodUrzedu;Nazwa\n;x\n", "KodUrzedu", "us.csv:2: the key \"\" is not 1 to 12 digits"},
      {"KodUrzedu;Nazwa\n0202;x\n# and again\n0202;y\n", "KodUrzedu", "us.csv:4: the key 0202 is given twice"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text, c.key), c.error) << c.text;
}

TEST(DefsDbWriter, KeyedTablesGetAnIDAndAStableGUIDAndEmptyCellsAreNull) {
  const fs::path dir = fs::temp_directory_path() / ("defsdb-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string file = (dir / "defs.db").string();
  {
    TSQLiteDatabase stale(file);  // a database from an earlier build is replaced as a whole
    stale.Exec("CREATE TABLE us (x TEXT)");
  }
  defsdb::WriteDefsDatabase(file, {ParseDefsTable("KodUrzedu;Nazwa;KontoPIT\n0202;A;\n1471;B;77\n", "us.csv", "us",
                                                  "KodUrzedu"),
                                   ParseDefsTable("Nazwa;Kod\nNiemcy;DE\n", "kraje.csv", "kraje", "")});
  EXPECT_FALSE(fs::exists(file + ".new"));
  TSQLiteDatabase db(file, true);
  TSQLQuery us(db, "SELECT ID, GUID, KodUrzedu, Nazwa, KontoPIT FROM us ORDER BY ID");
  ASSERT_TRUE(us.Open());
  EXPECT_EQ(us.AsInt64(0), 1);
  EXPECT_EQ(us.AsString(1), "{5553D7F1-8E2A-4B6C-A0D4-000000000202}");
  EXPECT_EQ(us.AsString(2), "0202");  // a text: the leading zero stays
  EXPECT_TRUE(us.IsNull(4));
  ASSERT_TRUE(us.Next());
  EXPECT_EQ(us.AsString(1), "{5553D7F1-8E2A-4B6C-A0D4-000000001471}");
  EXPECT_EQ(us.AsString(4), "77");
  EXPECT_FALSE(us.Next());
  TSQLQuery kraje(db, "SELECT * FROM kraje");
  ASSERT_TRUE(kraje.Open());
  EXPECT_EQ(kraje.FieldCount(), 2);  // no key: no ID or GUID
  fs::remove_all(dir);
}

// ---- the shipped database ------------------------------------------------------------------------------

int64_t Count(const TSQLiteDatabase& db, const char* sql) {
  TSQLQuery q(db, sql);
  EXPECT_TRUE(q.Open());
  return q.AsInt64(0);
}

TEST(ShippedDefinitionsDatabase, HoldsEveryTaxOfficeOfTheDictionary) {
  TSQLiteDatabase db(KALVOR_DEFS_DB, true);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM us"), 400);
  EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT KodUrzedu) FROM us WHERE length(KodUrzedu) = 4 AND KodUrzedu GLOB '[0-9]*'"),
            400);
  EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT GUID) FROM us"), 400);
  // Every office has its name and its town; no account is known.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM us WHERE Nazwa LIKE '%Urząd Skarbowy%' AND Poczta <> ''"), 400);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM us WHERE KontoPIT IS NULL AND KontoCIT IS NULL AND KontoVAT IS NULL"), 400);

  struct Row {
    const char* code;
    const char* name;
    const char* town;
  } rows[] = {
      {"0202", "Urząd Skarbowy w Bolesławcu", "Bolesławiec"},
      {"0412", "Urząd Skarbowy w Nakle nad Notecią", "Nakło nad Notecią"},
      {"1228", "Drugi Urząd Skarbowy Kraków", "Kraków"},
      {"1449", "Trzeci Urząd Skarbowy Warszawa-Śródmieście", "Warszawa"},
      {"1471", "Pierwszy Mazowiecki Urząd Skarbowy w Warszawie", "Warszawa"},
      {"1604", "Urząd Skarbowy w Kędzierzynie-Koźlu", "Kędzierzyn-Koźle"},
      {"2206", "Drugi Urząd Skarbowy w Gdańsku", "Gdańsk"},
      {"3214", "Urząd Skarbowy w Stargardzie", "Stargard"},  // the dictionary's name, not the town's old one
      {"3271", "Zachodniopomorski Urząd Skarbowy w Szczecinie", "Szczecin"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    TSQLQuery q(db, "SELECT Nazwa, Poczta, GUID FROM us WHERE KodUrzedu = ?");
    q.Bind(1, r.code);
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(q.AsString(0), r.name);
    EXPECT_EQ(q.AsString(1), r.town);
    EXPECT_EQ(q.AsString(2), defsdb::DefsRowGUID(r.code));
    // The tax transfer order's look-up by code reads the same row.
    const std::optional<TTaxOfficeRecord> office = LookUpTaxOffice(KALVOR_DEFS_DB, r.code);
    ASSERT_TRUE(office.has_value());
    EXPECT_EQ(office->Nazwa, r.name);
    EXPECT_EQ(office->KontoPIT, "");
  }
  EXPECT_FALSE(LookUpTaxOffice(KALVOR_DEFS_DB, "9999").has_value());
}

TEST(ShippedDefinitionsDatabase, HoldsTheCountriesWithTheirCodes) {
  TSQLiteDatabase db(KALVOR_DEFS_DB, true);
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM kraje"), 253);
  EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT Kod) FROM kraje WHERE length(Kod) = 2"), 253);
  EXPECT_EQ(Count(db, "SELECT COUNT(DISTINCT Nazwa) FROM kraje"), 253);
  // The foreign-income dialog reads the method column; the dictionary gives no method.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM kraje WHERE MetodaOpodatkowania IS NULL"), 253);
  // The script function KodKraju's look-up: the name in any letter case.
  struct Row {
    const char* name;
    const char* code;
  } rows[] = {{"Niemcy", "DE"},           {"FRANCJA", "FR"},
              {"wielka brytania", "GB"},  {"Stany Zjednoczone Ameryki", "US"},
              {"Republika Czeska", "CZ"}, {"Niderlandy (Holandia)", "NL"},
              {"Łotwa", "LV"},            {"Kongo, Republika Demokratyczna", "CD"},
              {"Grecja", "GR"},           {"Atlantyda", ""}};
  for (const Row& r : rows) EXPECT_EQ(LookUpCountryCode(KALVOR_DEFS_DB, r.name), r.code) << r.name;
}

// The rows are the dictionary's own names (letter case aside), also where the usual Polish name differs;
// the look-up finds both the dictionary's spelling, in any letter case, and the usual name.
TEST(ShippedDefinitionsDatabase, NamesTheCountriesAsTheDictionaryDoesAndTheLookUpKnowsTheirUsualNamesToo) {
  TSQLiteDatabase db(KALVOR_DEFS_DB, true);
  struct Row {
    const char* code;
    const char* dictionary;  // the dictionary's name, as the dictionary writes it (in capitals)
    const char* usual;       // the usual Polish name
  } rows[] = {
      {"AX", "ALAND ISLANDS", "Alandy"},
      {"BQ", "BONAIRE, SINT EUSTATIUS I SABA", "Holandia Karaibska"},
      {"CW", "CURAÇAO", "Curacao"},
      {"CF", "REP.ŚRODKOWOAFRYKAŃSKA", "Republika Środkowoafrykańska"},
      {"SX", "WYSPA SINT MAARTEN (CZĘŚĆ HOLENDERSKA WYSPY)", "Sint Maarten"},
      {"GS", "POŁUDNIOWA GEORGIA I POŁUD.WYSPY SANDWICH", "Georgia Południowa i Sandwich Południowy"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    TSQLQuery q(db, "SELECT Nazwa FROM kraje WHERE Kod = ?");
    q.Bind(1, r.code);
    ASSERT_TRUE(q.Open());
    EXPECT_EQ(AnsiUpperCase(q.AsString(0)), r.dictionary);
    EXPECT_EQ(LookUpCountryCode(KALVOR_DEFS_DB, r.dictionary), r.code);
    EXPECT_EQ(LookUpCountryCode(KALVOR_DEFS_DB, AnsiLowerCase(r.dictionary)), r.code);
    EXPECT_EQ(LookUpCountryCode(KALVOR_DEFS_DB, r.usual), r.code);
    EXPECT_EQ(LookUpCountryCode(KALVOR_DEFS_DB, AnsiUpperCase(r.usual)), r.code);
  }
}

}  // namespace
}  // namespace kv
