// The read-only definitions database the program ships ("cdb/defs.db" in the program folder, SQLite): the
// form engine reads its table "kraje" (country names and codes, the script function KodKraju) and "us" (tax
// offices by code, the tax transfer order). Opened for each look-up and closed again; values are bound as
// parameters, never written into the SQL text. A missing file reads as a database without definitions; a
// file that is there but damaged (not a database, or without its tables) reads the same, so that a form
// computes on, and is reported through the warnings channel (core/Warnings.h) so it is not taken for one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

class TSQLiteDatabase;

// The file: configured when not empty, else the program folder's "cdb/defs.db".
std::string DefinitionsDatabaseFile(std::string_view configured);
// Opened read-only; nullptr when the file is missing or does not open (the latter reported as damage).
std::unique_ptr<TSQLiteDatabase> OpenDefinitionsDatabase(std::string_view configured);

// The country code of a name in the database's table "kraje": the column "Kod" of the first row whose
// "Nazwa" (the dictionary's own name) equals name regardless of (Polish) case; when no row has it, the code
// of the country whose common Polish name it is, where that differs from the dictionary's ("Alandy",
// "Curacao", "Republika Środkowoafrykańska", ...; compared the same way); else empty. Raises ESQLError when
// the table cannot be read.
std::string CountryCodeIn(TSQLiteDatabase& db, std::string_view name);
// CountryCodeIn of the definitions database; empty when the database is unavailable (damage reported).
std::string LookUpCountryCode(std::string_view configured, std::string_view name);

// A tax office of the table "us": its name and its three accounts.
struct TTaxOfficeRecord {
  std::string Nazwa, KontoCIT, KontoPIT, KontoVAT;
};
// The office whose "KodUrzedu" equals code; nullopt when the database is unavailable (damage reported) or
// has none.
std::optional<TTaxOfficeRecord> LookUpTaxOffice(std::string_view configured, std::string_view code);

}  // namespace kv
