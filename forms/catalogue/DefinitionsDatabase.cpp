// Look-ups in the definitions database.
#include "catalogue/DefinitionsDatabase.h"

#include <filesystem>
#include <utility>

#include "core/Text.h"
#include "core/Warnings.h"
#include "sql/SQLite.h"
#include "vx/VXLibSystem.h"

namespace kv {

namespace {

// A file that is there but cannot be read as the definitions database (not SQLite, damaged, without its
// tables): reported, so that it is not taken for a database that has no such definition.
void ReportDamage(const std::string& file, const ESQLError& e) {
  Warning("DefinitionsDatabase", "baza definicji " + file + " jest uszkodzona lub nieczytelna: " + e.what());
}

// The common Polish names of the countries whose names in the dictionary differ from them (the table
// holds the dictionary's own, "Curaçao", "Rep.Środkowoafrykańska", "Południowa Georgia i Połud.Wyspy
// Sandwich"), so that a name typed or kept in its usual form finds its code as well.
constexpr std::pair<std::string_view, std::string_view> kCommonCountryNames[] = {
    {"Alandy", "AX"},
    {"Wyspy Alandzkie", "AX"},
    {"Holandia Karaibska", "BQ"},
    {"Curacao", "CW"},
    {"Republika Środkowoafrykańska", "CF"},
    {"Sint Maarten", "SX"},
    {"Południowa Georgia i Połud. Wyspy Sandwich", "GS"},
    {"Georgia Południowa i Sandwich Południowy", "GS"},
};

}  // namespace

std::string DefinitionsDatabaseFile(std::string_view configured) {
  if (!configured.empty()) return std::string(configured);
  return VXLib::ProgramFolder() + "cdb/defs.db";
}

std::unique_ptr<TSQLiteDatabase> OpenDefinitionsDatabase(std::string_view configured) {
  const std::string file = DefinitionsDatabaseFile(configured);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
  try {
    return std::make_unique<TSQLiteDatabase>(file, true);
  } catch (const ESQLError& e) {
    ReportDamage(file, e);
    return nullptr;
  }
}

std::string CountryCodeIn(TSQLiteDatabase& db, std::string_view name) {
  const std::string wanted = AnsiUpperCase(name);
  TSQLQuery q(db, "SELECT Nazwa, Kod FROM kraje");
  for (bool row = q.Open(); row; row = q.Next())
    if (AnsiUpperCase(q.AsString(0)) == wanted) return q.AsString(1);
  for (const auto& [common, code] : kCommonCountryNames)
    if (AnsiUpperCase(common) == wanted) return std::string(code);
  return {};
}

std::string LookUpCountryCode(std::string_view configured, std::string_view name) {
  std::unique_ptr<TSQLiteDatabase> db = OpenDefinitionsDatabase(configured);
  if (!db) return {};
  try {
    return CountryCodeIn(*db, name);
  } catch (const ESQLError& e) {
    // A database without the table (or a damaged one) answers as one without the country, and is reported.
    ReportDamage(db->FileName(), e);
  }
  return {};
}

std::optional<TTaxOfficeRecord> LookUpTaxOffice(std::string_view configured, std::string_view code) {
  std::unique_ptr<TSQLiteDatabase> db = OpenDefinitionsDatabase(configured);
  if (!db) return std::nullopt;
  try {
    TSQLQuery q(*db, "SELECT Nazwa, KontoCIT, KontoPIT, KontoVAT FROM us WHERE KodUrzedu = ?");
    q.Bind(1, code);
    if (!q.Open()) return std::nullopt;
    return TTaxOfficeRecord{q.AsString(0), q.AsString(1), q.AsString(2), q.AsString(3)};
  } catch (const ESQLError& e) {
    // As for a country: no office, and the damage reported.
    ReportDamage(db->FileName(), e);
    return std::nullopt;
  }
}

}  // namespace kv
