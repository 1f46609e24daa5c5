#include "pitwizard/core/PITAnswerStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "pitwizard/core/PITRecords.h"
#include "vx/VXLibSystem.h"

namespace kv::pit {

namespace {

const char* const kRodzinaStem[RodzinaZaliczekCount] = {
    "txtZaliczka",  "txtZaliczkaZaplacona",  "txtZaliczkaL",  "txtZaliczkaZaplaconaL",  "txtZaliczkaN",
    "txtZaliczkaZaplaconaN", "txtZaliczkaR", "txtZaliczkaZaplaconaR", "txtZaliczkaNR", "txtZaliczkaZaplaconaNR"};
const char* const kZUSStem[SkladkaZUSCount] = {"txtZUSSpoleczne", "txtZUSSpoleczneZagraniczne", "txtZUSZdrowotne",
                                               "txtZUSZdrowotneZagraniczne"};
const char* const kSuffix[2] = {"Podatnik", "Malzonek"};
const char* const kSposobKey[4] = {"rbSposobOpodatkowania_indywidualnie", "rbSposobOpodatkowania_wspolnie",
                                   "rbSposobOpodatkowania_indywidualniedead", "rbSposobOpodatkowania_samwych"};
const char* const kOpcjeKey[2] = {"chkgOpcjeOpodatkowania.States[0]", "chkgOpcjeOpodatkowania.States[1]"};
const char* const kWskazanyKey[2] = {"PodatnikWskazany", "MałżonekWskazany"};
const char* const kIDKey[2] = {"PodatnikID", "MałżonekID"};
const char* const kDochodyKey[2] = {"DochodyPodatnika", "DochodyMałżonka"};
const char* const kRehabilitacjaKey[2] = {"RehabilitacjaPodatnika", "RehabilitacjaMałżonka"};

// Creates Folder + "kdb.db" when missing with the owner's read and write rights only, and narrows an
// existing file to them: the answer sets hold PESEL numbers and incomes.
std::string PrivateStoreFolder(std::string folder) {
  if (folder.empty()) folder = VXLib::AppPersonalFolder();
  if (folder.back() != '/') folder += '/';
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string file = folder + "kdb.db";
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw Exception("Nie można otworzyć pliku odpowiedzi kreatora PIT: " + file);
  ::fchmod(fd, 0600);
  ::close(fd);
  return folder;
}

// Runs F; an error of SQLite (or of the store over it) goes on in Polish, saying what failed and in which
// file, with SQLite's own text after it. A file the store refused as damaged already says so by name.
template <class F>
auto InPolish(const char* what, const char* preposition, const std::string& file, F&& f) {
  try {
    return f();
  } catch (const ESQLSchemaDamaged& e) {
    throw Exception(std::string(what) + ". " + e.what());
  } catch (const ESQLError& e) {
    throw Exception(std::string(what) + " " + preposition + " pliku \"" + file + "\": " + e.what());
  }
}

constexpr const char* kOpening = "Nie otwarto odpowiedzi kreatora PIT";
constexpr const char* kReading = "Nie odczytano odpowiedzi kreatora PIT";
constexpr const char* kSaving = "Nie zapisano odpowiedzi kreatora PIT";
constexpr const char* kLoading = "Nie wczytano odpowiedzi kreatora PIT";

}  // namespace

const char* RodzinaZaliczekStem(TRodzinaZaliczek family) { return kRodzinaStem[family]; }

double TPITAnswers::SumaZaliczek(TOsoba o, TRodzinaZaliczek family) const {
  double sum = 0;
  for (double m : Zaliczki[o][family]) sum += m;
  return sum;
}

double TPITAnswers::InternetRazem(TOsoba o) const {
  double sum = 0;
  for (double m : Internet[o]) sum += m;
  return sum;
}

std::string TPITAnswerStore::ZaliczkaKey(TOsoba o, TRodzinaZaliczek family, int month) {
  return kRodzinaStem[family] + std::to_string(month) + kSuffix[o];
}
std::string TPITAnswerStore::ZUSKey(TOsoba o, TSkladkaZUS kind) { return kZUSStem[kind] + std::string(kSuffix[o]); }
std::string TPITAnswerStore::InternetKey(TOsoba o, int month) {
  return "txtInternet" + std::to_string(month) + kSuffix[o];
}

TPITAnswerStore::TPITAnswerStore(std::string folder) {
  RegisterPITRecords();
  folder = PrivateStoreFolder(std::move(folder));
  // A damaged store is refused rather than brought to the schema, which would drop the columns it cannot
  // match (the answer sets' numbers among them) and let numbers already given be handed out again.
  FKdb = InPolish(kOpening, "z", folder + "kdb.db", [&] {
    return std::make_unique<TSQLParamsOxnara>("kdb", folder, TSchemaChanges::scRefuseLoss);
  });
}

int64_t TPITAnswerStore::NextID() {
  return InPolish(kReading, "z", FKdb->FullFileName(), [&] { return HighestID() + 1; });
}

int64_t TPITAnswerStore::HighestID() {
  // The first level through its parent index ("+VT" keeps SQLite from reading every integer row of the
  // store through IDX_VT instead).
  TSQLQuery q = FKdb->Select("SELECT max(IV) as nextid FROM cfg WHERE +VT=2 AND ParentID=0");
  if (q.Eof()) return 0;
  const int column = q.FieldByName("nextid");
  return q.IsNull(column) ? 0 : q.AsInt64(column);
}

void TPITAnswerStore::Save(const TPITAnswers& answers, int64_t& id) {
  TSQLParamsOxnara& kdb = *FKdb;
  const int64_t earlier = id;
  InPolish(kSaving, "w", kdb.FullFileName(), [&] {
    kdb.StartTransaction();
    try {
      if (id == 0) id = HighestID() + 1;
      Write(answers, id);
      kdb.Commit();
    } catch (...) {
      id = earlier;
      try {
        kdb.Rollback();
      } catch (...) {
        // The save's own error is the one the caller needs to see.
      }
      throw;
    }
  });
}

void TPITAnswerStore::Write(const TPITAnswers& a, int64_t id) {
  TSQLParamsOxnara& kdb = *FKdb;
  const std::string root = std::to_string(id);
  const std::string p = root + "\\";
  // The set's earlier content goes; its node holds its number, so NextID never hands the number out again
  // (also when the set came from another computer's declaration and this store did not hold it).
  kdb.Delete(root, true);
  kdb.SetInteger(root, id);

  const int sposob = static_cast<int>(a.SposobOpodatkowania);
  for (int i = 0; i < 4; ++i) kdb.SetBooleanIfNotEmpty(p + kSposobKey[i], sposob == i);
  for (int i = 0; i < 2; ++i) kdb.SetBooleanIfNotEmpty(p + kOpcjeKey[i], a.OpcjeOpodatkowania[i]);
  kdb.SetIntegerIfNotEmpty(p + "CelZłożenia", a.CelZlozenia);
  for (TOsoba o : {Podatnik, Malzonek}) {
    if (!a.Wskazany(o)) continue;
    kdb.SetBooleanIfNotEmpty(p + kWskazanyKey[o], true);
    kdb.SetString(p + kIDKey[o], GUIDToString(a.Osoba[o]));
    kdb.SaveObjectList(p + kDochodyKey[o], a.Dochody[o]);
    kdb.SaveObjectList(p + kRehabilitacjaKey[o], a.Rehabilitacja[o]);
  }
  kdb.SetStringIfNotEmpty(p + "DodatkoweInformacje", a.DodatkoweInformacje);
  kdb.SaveObjectList(p + "Dzieci", a.Dzieci);
  kdb.SaveObjectList(p + "Darowizny", a.Darowizny);

  for (TOsoba o : {Podatnik, Malzonek}) {
    for (int k = 0; k < SkladkaZUSCount; ++k) kdb.SetDoubleIfNotEmpty(p + ZUSKey(o, TSkladkaZUS(k)), a.ZUS[o][k]);
    for (int f = 0; f < RodzinaZaliczekCount; ++f)
      for (int m = 1; m <= 12; ++m)
        kdb.SetDoubleIfNotEmpty(p + ZaliczkaKey(o, TRodzinaZaliczek(f), m), a.Zaliczki[o][f][m - 1]);
  }
  kdb.SetBooleanIfNotEmpty(p + "chkUlgaInternetowa", a.UlgaInternetowa);
  kdb.SetBooleanIfNotEmpty(p + "chkUlgaProrodzinna", a.UlgaProrodzinna);
  kdb.SetBooleanIfNotEmpty(p + "chkUlgaRehabilitacyjna", a.UlgaRehabilitacyjna);
  kdb.SetBooleanIfNotEmpty(p + "chkDarowizny", a.UlgaDarowizny);
  for (TOsoba o : {Podatnik, Malzonek})
    for (int m = 1; m <= 12; ++m) kdb.SetDoubleIfNotEmpty(p + InternetKey(o, m), a.Internet[o][m - 1]);
}

void TPITAnswerStore::Load(int64_t id, TPITAnswers& a) {
  if (id == 0) return;
  InPolish(kLoading, "z", FKdb->FullFileName(), [&] { Read(id, a); });
}

void TPITAnswerStore::Read(int64_t id, TPITAnswers& a) {
  TSQLParamsOxnara& kdb = *FKdb;
  const std::string p = std::to_string(id) + "\\";
  // The four buttons form one group: the last one read as set stays checked; a missing first key reads
  // as set, so "indywidualnie" is checked unless another one is stored.
  for (int i = 0; i < 4; ++i)
    if (kdb.AsBoolean(p + kSposobKey[i], i == 0)) a.SposobOpodatkowania = TSposobOpodatkowania(i);
  for (int i = 0; i < 2; ++i) a.OpcjeOpodatkowania[i] = kdb.AsBoolean(p + kOpcjeKey[i]);
  a.CelZlozenia = static_cast<int32_t>(kdb.AsInteger(p + "CelZłożenia"));
  for (TOsoba o : {Podatnik, Malzonek}) {
    if (!kdb.AsBoolean(p + kWskazanyKey[o])) continue;
    a.Osoba[o] = StringToGUID(kdb.AsString(p + kIDKey[o]));
    kdb.LoadObjectList(p + kDochodyKey[o], a.Dochody[o]);
    kdb.LoadObjectList(p + kRehabilitacjaKey[o], a.Rehabilitacja[o]);
  }
  a.DodatkoweInformacje = kdb.AsString(p + "DodatkoweInformacje");
  kdb.LoadObjectList(p + "Dzieci", a.Dzieci);
  kdb.LoadObjectList(p + "Darowizny", a.Darowizny);

  for (TOsoba o : {Podatnik, Malzonek}) {
    for (int k = 0; k < SkladkaZUSCount; ++k) a.ZUS[o][k] = kdb.AsDouble(p + ZUSKey(o, TSkladkaZUS(k)));
    for (int f = 0; f < RodzinaZaliczekCount; ++f)
      for (int m = 1; m <= 12; ++m) a.Zaliczki[o][f][m - 1] = kdb.AsDouble(p + ZaliczkaKey(o, TRodzinaZaliczek(f), m));
  }
  a.UlgaInternetowa = kdb.AsBoolean(p + "chkUlgaInternetowa");
  a.UlgaProrodzinna = kdb.AsBoolean(p + "chkUlgaProrodzinna");
  a.UlgaRehabilitacyjna = kdb.AsBoolean(p + "chkUlgaRehabilitacyjna");
  a.UlgaDarowizny = kdb.AsBoolean(p + "chkDarowizny");
  for (TOsoba o : {Podatnik, Malzonek})
    for (int m = 1; m <= 12; ++m) a.Internet[o][m - 1] = kdb.AsDouble(p + InternetKey(o, m));
}

}  // namespace kv::pit
