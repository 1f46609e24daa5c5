// PITAnswerStore: the PIT wizard's answers (TPITAnswers, the model its window edits) and their numbered
// answer sets in the settings store "kdb" (TPITAnswerStore): the new number (NextID), the save in one
// transaction and its mirror load. The wizard window saves and loads through it and stamps the number into
// its declarations as CreatorID; a declaration reopens the wizard on its set by that number.
// The store is the current user's own: "kdb.db" in the user's personal folder, readable only by its owner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Guid.h"
#include "sql/SQLStorageParams.h"

namespace kv::pit {

// The two persons of an answer set: the taxpayer and the spouse.
enum TOsoba : int { Podatnik = 0, Malzonek = 1 };

// The way of filing (the wizard's four radio buttons, in the order of their keys).
enum class TSposobOpodatkowania { Indywidualnie, Wspolnie, IndywidualnieDead, SamWych };

// The ten monthly advance families, in stored order.
enum TRodzinaZaliczek : int {
  rzZaliczka, rzZaliczkaZaplacona, rzZaliczkaL, rzZaliczkaZaplaconaL, rzZaliczkaN, rzZaliczkaZaplaconaN,
  rzZaliczkaR, rzZaliczkaZaplaconaR, rzZaliczkaNR, rzZaliczkaZaplaconaNR, RodzinaZaliczekCount
};
// The family's stem as its edit is named ("txtZaliczkaL").
const char* RodzinaZaliczekStem(TRodzinaZaliczek family);

// The four contribution amounts of a person, in stored order.
enum TSkladkaZUS : int { zusSpoleczne, zusSpoleczneZagraniczne, zusZdrowotne, zusZdrowotneZagraniczne, SkladkaZUSCount };

// What the user answered in the wizard. Sums are computed, never stored.
struct TPITAnswers {
  TSposobOpodatkowania SposobOpodatkowania = TSposobOpodatkowania::Indywidualnie;
  std::array<bool, 2> OpcjeOpodatkowania{};  // chkgOpcjeOpodatkowania: the taxpayer's, the spouse's item
  int32_t CelZlozenia = 0;                    // 0 filing, 1 correction, -1 none chosen
  std::array<TGUID, 2> Osoba{};               // the chosen persons' node IDs; GUID_NULL while nobody is chosen
  std::string DodatkoweInformacje;

  std::array<TSQLDBObjectList, 2> Dochody;       // TDochod records of each person
  std::array<TSQLDBObjectList, 2> Rehabilitacja;  // TUlgaRehabilitacyjna records of each person
  TSQLDBObjectList Dzieci;                       // TDziecko
  TSQLDBObjectList Darowizny;                    // TDarowiznaPrzelew, TDarowiznaKrew

  double ZUS[2][SkladkaZUSCount] = {};
  double Zaliczki[2][RodzinaZaliczekCount][12] = {};
  bool UlgaInternetowa = false, UlgaProrodzinna = false, UlgaRehabilitacyjna = false, UlgaDarowizny = false;
  double Internet[2][12] = {};

  bool Wskazany(TOsoba o) const { return !(Osoba[o] == GUID_NULL); }
  double SumaZaliczek(TOsoba o, TRodzinaZaliczek family) const;
  double InternetRazem(TOsoba o) const;
};

class TPITAnswerStore {
 public:
  // Opens (or creates) "kdb.db" in Folder, by default the user's personal folder (VXLib::AppPersonalFolder).
  // A new file is created readable and writable by its owner only, and an existing one is narrowed so. A
  // damaged file (its "cfg" dropped, or with other columns) is refused and left as it is. Errors of SQLite,
  // here and in the operations below, go on as kv::Exception in Polish, naming the file, with SQLite's text
  // after it.
  explicit TPITAnswerStore(std::string folder = {});

  TSQLParamsOxnara& Kdb() { return *FKdb; }

  // The number for a new answer set: one above the highest number held by a top-level node, 1 when none.
  int64_t NextID();
  // Saves Answers as answer set ID, taking NextID when ID is 0, in one transaction: the set's earlier
  // content is replaced and its top-level node holds its number. On an error the transaction is rolled
  // back (the earlier content stays), ID keeps its earlier value and the error goes on.
  void Save(const TPITAnswers& answers, int64_t& id);
  // Loads answer set ID into Answers; nothing when ID is 0. A person's lists are read only when the set
  // names that person; other lists are replaced. A missing number leaves the answers as they are, apart
  // from the lists the set always carries (emptied). Errors go on (what was read before stays).
  void Load(int64_t id, TPITAnswers& answers);

  // The key of an amount (txtZaliczka3Malzonek, txtZUSZdrowotnePodatnik, txtInternet12Podatnik).
  static std::string ZaliczkaKey(TOsoba o, TRodzinaZaliczek family, int month);
  static std::string ZUSKey(TOsoba o, TSkladkaZUS kind);
  static std::string InternetKey(TOsoba o, int month);

 private:
  // The highest number held by a top-level node, 0 when none.
  int64_t HighestID();
  void Write(const TPITAnswers& answers, int64_t id);
  void Read(int64_t id, TPITAnswers& answers);
  std::unique_ptr<TSQLParamsOxnara> FKdb;
};

}  // namespace kv::pit
