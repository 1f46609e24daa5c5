/*
 * Tests the store that keeps the PIT wizard's answer sets in an SQLite file, each set under a
 * numbered top-level node whose keys are backslash-separated paths in table cfg. Each test opens a
 * TPITAnswerStore on a fresh folder and saves answer sets built by Rich(). It then reads them back
 * with Load, or looks at the rows directly through Kdb(). Between them the tests cover round
 * trips, resaves that drop emptied keys, the choice of numbers, rollback of a failing save and
 * skipping of unknown classes. They also cover the refusal of damaged files with Polish messages
 * naming the file, the types of stored dates, and the file's 0600 mode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/Warnings.h"
#include "pitwizard/core/PITAnswerStore.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {
namespace {

namespace fs = std::filesystem;

// A record whose save fails: an error in the middle of writing an answer set.
class TFailingRecord : public TSQLDBObject {
  // Its Save throws, so putting one into an answer set's list makes the store's save fail partway
  // through writing that set.
  SQLDB_CLASS(TFailingRecord, TSQLDBObject, "PITStoreTest")
 public:
  // It has no properties, so nothing is written for it before Save throws.
  static void DeclareProperties(TSQLDBProperties<TFailingRecord>&) {}
  void Save(TSQLParamsOxnara&, std::string_view) const override { throw Exception("zapis nieudany"); }
};

class PITAnswerStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests off one file. remove_all
    // clears anything an earlier run left before the store creates its file.
    FFolder = fs::temp_directory_path() / ("kv_pitstore_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FFolder);
    FStore = std::make_unique<TPITAnswerStore>(FFolder.string());
  }
  void TearDown() override {
    // The store is released first so its database file is closed before the folder is removed. The
    // error_code overload keeps a failed removal from throwing out of TearDown.
    FStore.reset();
    std::error_code ec;
    fs::remove_all(FFolder, ec);
  }
  // Every stored path below the set's number.
  std::set<std::string> Keys(int64_t id) {
    std::set<std::string> keys;
    TSQLQuery q = FStore->Kdb().Select("SELECT Path FROM cfg ORDER BY ID");
    // Only paths starting with "id\" count, and the prefix is stripped. For id 1,
    // "1\Dzieci\0\Imię" gives "Dzieci\0\Imię", while the node "1" itself and paths under "12\" are
    // left out.
    const std::string prefix = std::to_string(id) + "\\";
    // row starts true unless the query is already at its end, then takes Next's result for each
    // following row.
    for (bool row = !q.Eof(); row; row = q.Next()) {
      std::string path = q.AsString(0);
      if (path.rfind(prefix, 0) == 0) keys.insert(path.substr(prefix.size()));
    }
    return keys;
  }
  // Both persons, joint filing, one item in each kind of list, three children and scattered
  // monthly amounts, including a negative advance, so a save writes keys of many kinds.
  static TPITAnswers Rich() {
    TPITAnswers a;
    a.SposobOpodatkowania = TSposobOpodatkowania::Wspolnie;
    a.OpcjeOpodatkowania = {false, true};
    a.CelZlozenia = 1;
    a.Osoba[Podatnik] = StringToGUID("{11111111-2222-3333-4444-555555555555}");
    a.Osoba[Malzonek] = StringToGUID("{AAAAAAAA-2222-3333-4444-555555555555}");
    a.DodatkoweInformacje = "Uwagi";
    auto pit = std::make_unique<TPIT_11>();
    pit->FNazwa = "Firma", pit->FPrzychodPraca = 50000, pit->FKosztyPraca = 1400, pit->FKosztyUzyskaniaTyp = 1;
    a.Dochody[Podatnik].push_back(std::move(pit));
    auto najem = std::make_unique<TDochodNajem>();
    najem->FRyczalt = true, najem->FPrzychod = 12000;
    a.Dochody[Malzonek].push_back(std::move(najem));
    auto rehab = std::make_unique<TUlgaRehabilitacyjna>();
    // Index 1 of FLeki is stored under the key Leki2, as the expected keys show.
    rehab->FLeki[1] = 150;
    a.Rehabilitacja[Malzonek].push_back(std::move(rehab));
    for (const char* imie : {"Ala", "Ola", "Ela"}) {
      auto d = std::make_unique<TDziecko>();
      d->FImie = imie, d->Fp[0] = true, d->FDataUrodzenia = 40000;
      a.Dzieci.push_back(std::move(d));
    }
    auto krew = std::make_unique<TDarowiznaKrew>();
    krew->FKrewPodatnik = 0.45;
    a.Darowizny.push_back(std::move(krew));
    a.ZUS[Podatnik][zusZdrowotne] = 300;
    a.Zaliczki[Malzonek][rzZaliczkaNR][11] = 85;
    // Month index 0 becomes txtZaliczka1Podatnik, and index 11 above becomes
    // txtZaliczkaNR12Malzonek: key names number months from 1.
    a.Zaliczki[Podatnik][rzZaliczka][0] = -5;
    a.UlgaDarowizny = true;
    a.Internet[Podatnik][2] = 60;
    return a;
  }

  fs::path FFolder;
  std::unique_ptr<TPITAnswerStore> FStore;
};

TEST_F(PITAnswerStoreTest, RoundTripOfARichAnswerSet) {
  TPITAnswers a = Rich();
  int64_t id = 0;
  FStore->Save(a, id);
  // The first save into an empty store takes number 1, writes it back into id, and stores the
  // integer 1 on the top-level node.
  EXPECT_EQ(id, 1);
  EXPECT_EQ(FStore->Kdb().AsInteger("1"), 1);
  // The comparison is exact, so false or zero answers write no key: OpcjeOpodatkowania[0] and
  // UlgaInternetowa have none.
  const std::set<std::string> expected = {
      "rbSposobOpodatkowania_wspolnie", "chkgOpcjeOpodatkowania.States[1]", "CelZłożenia",
      "PodatnikWskazany", "PodatnikID", "DochodyPodatnika", "DochodyPodatnika\\0",
      "DochodyPodatnika\\0\\ClassName", "DochodyPodatnika\\0\\Nazwa", "DochodyPodatnika\\0\\KosztyUzyskaniaTyp",
      "DochodyPodatnika\\0\\PrzychodPraca", "DochodyPodatnika\\0\\KosztyPraca", "MałżonekWskazany", "MałżonekID",
      "DochodyMałżonka", "DochodyMałżonka\\0", "DochodyMałżonka\\0\\ClassName", "DochodyMałżonka\\0\\Przychod",
      "DochodyMałżonka\\0\\Ryczałt", "RehabilitacjaMałżonka", "RehabilitacjaMałżonka\\0",
      "RehabilitacjaMałżonka\\0\\ClassName", "RehabilitacjaMałżonka\\0\\Leki2", "DodatkoweInformacje", "Dzieci",
      "Dzieci\\0", "Dzieci\\0\\ClassName", "Dzieci\\0\\Imię", "Dzieci\\0\\DataUrodzenia", "Dzieci\\0\\p1",
      "Dzieci\\1", "Dzieci\\1\\ClassName", "Dzieci\\1\\Imię", "Dzieci\\1\\DataUrodzenia", "Dzieci\\1\\p1",
      "Dzieci\\2", "Dzieci\\2\\ClassName", "Dzieci\\2\\Imię", "Dzieci\\2\\DataUrodzenia", "Dzieci\\2\\p1",
      "Darowizny", "Darowizny\\0", "Darowizny\\0\\ClassName", "Darowizny\\0\\KrewPodatnik",
      "txtZUSZdrowotnePodatnik", "txtZaliczka1Podatnik", "txtZaliczkaNR12Malzonek", "chkDarowizny",
      "txtInternet3Podatnik"};
  EXPECT_EQ(Keys(1), expected);
  // The stored class name, with its PITCreatorFrm. prefix, is what Load uses to make the right
  // record type again.
  EXPECT_EQ(FStore->Kdb().AsString("1\\Dzieci\\2\\ClassName"), "PITCreatorFrm.TDziecko");

  TPITAnswers b;
  FStore->Load(1, b);
  EXPECT_EQ(b.SposobOpodatkowania, TSposobOpodatkowania::Wspolnie);
  EXPECT_EQ(b.OpcjeOpodatkowania, (std::array<bool, 2>{false, true}));
  EXPECT_EQ(b.CelZlozenia, 1);
  EXPECT_EQ(b.Osoba, a.Osoba);
  EXPECT_EQ(b.DodatkoweInformacje, "Uwagi");
  ASSERT_EQ(b.Dochody[Podatnik].size(), 1u);
  auto* pit = dynamic_cast<TPIT_11*>(b.Dochody[Podatnik][0].get());
  ASSERT_NE(pit, nullptr);
  EXPECT_EQ(pit->FNazwa, "Firma");
  EXPECT_DOUBLE_EQ(pit->FKosztyPraca, 1400);
  // The stored 1400 comes back unchanged, while KosztyPracaDoLimitu caps it at 1335.
  EXPECT_DOUBLE_EQ(pit->KosztyPracaDoLimitu(), 1335);
  auto* najem = dynamic_cast<TDochodNajem*>(b.Dochody[Malzonek].at(0).get());
  ASSERT_NE(najem, nullptr);
  EXPECT_TRUE(najem->FRyczalt);
  ASSERT_EQ(b.Rehabilitacja[Malzonek].size(), 1u);
  EXPECT_DOUBLE_EQ(static_cast<TUlgaRehabilitacyjna&>(*b.Rehabilitacja[Malzonek][0]).Odliczenie(), 50);
  ASSERT_EQ(b.Dzieci.size(), 3u);
  EXPECT_EQ(static_cast<TDziecko&>(*b.Dzieci[2]).FImie, "Ela");
  EXPECT_TRUE(static_cast<TDziecko&>(*b.Dzieci[2]).Fp[0]);
  EXPECT_DOUBLE_EQ(static_cast<TDarowizna&>(*b.Darowizny.at(0)).WartoscPodatnik(), 58.5);
  EXPECT_DOUBLE_EQ(b.ZUS[Podatnik][zusZdrowotne], 300);
  EXPECT_DOUBLE_EQ(b.Zaliczki[Malzonek][rzZaliczkaNR][11], 85);
  EXPECT_DOUBLE_EQ(b.Zaliczki[Podatnik][rzZaliczka][0], -5);
  // The negative advance survives the round trip and is summed as -5.
  EXPECT_DOUBLE_EQ(b.SumaZaliczek(Podatnik, rzZaliczka), -5);
  EXPECT_TRUE(b.UlgaDarowizny);
  EXPECT_FALSE(b.UlgaInternetowa);
  EXPECT_DOUBLE_EQ(b.InternetRazem(Podatnik), 60);
}

TEST_F(PITAnswerStoreTest, ResavingDropsEmptiedKeysAndKeepsTheNumber) {
  TPITAnswers a = Rich();
  int64_t id = 0;
  FStore->Save(a, id);
  // Each value below goes back to empty, zero or its default, so the resave under the same number
  // has to delete its old key rather than leave it behind.
  a.Osoba[Malzonek] = GUID_NULL;
  a.Dochody[Podatnik].clear();
  a.Dzieci.resize(1);
  a.DodatkoweInformacje.clear();
  a.CelZlozenia = 0;
  a.SposobOpodatkowania = TSposobOpodatkowania::Indywidualnie;
  a.Zaliczki[Podatnik][rzZaliczka][0] = 0;
  FStore->Save(a, id);
  EXPECT_EQ(id, 1);
  const std::set<std::string> keys = Keys(1);
  for (const char* gone : {"MałżonekWskazany", "MałżonekID", "DochodyMałżonka", "DochodyPodatnika", "Dzieci\\1",
                           "DodatkoweInformacje", "CelZłożenia", "rbSposobOpodatkowania_wspolnie",
                           "txtZaliczka1Podatnik"})
    EXPECT_EQ(keys.count(gone), 0u) << gone;
  EXPECT_EQ(keys.count("PodatnikID"), 1u);
  // Changing the taxation method replaces the _wspolnie key with the _indywidualnie key.
  EXPECT_EQ(keys.count("rbSposobOpodatkowania_indywidualnie"), 1u);

  TPITAnswers b;
  b.Dochody[Malzonek].push_back(std::make_unique<TPIT_11>());  // the window's list, kept: no spouse stored
  FStore->Load(1, b);
  EXPECT_EQ(b.SposobOpodatkowania, TSposobOpodatkowania::Indywidualnie);
  EXPECT_FALSE(b.Wskazany(Malzonek));
  EXPECT_EQ(b.Dochody[Malzonek].size(), 1u);
  EXPECT_TRUE(b.Dochody[Podatnik].empty());
  EXPECT_EQ(b.Dzieci.size(), 1u);
  EXPECT_EQ(b.CelZlozenia, 0);
}

TEST_F(PITAnswerStoreTest, NextIDFollowsTheHighestSet) {
  EXPECT_EQ(FStore->NextID(), 1);
  // NextID is one past the highest top-level node holding an integer: 41 gives 42, and node 99,
  // holding none, does not count.
  FStore->Kdb().SetInteger("41", 41);
  FStore->Kdb().SetString("99\\Tekst", "nie jest zestawem");  // no integer on the top-level node
  EXPECT_EQ(FStore->NextID(), 42);
  TPITAnswers a;
  int64_t id = 0;
  FStore->Save(a, id);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(FStore->Kdb().AsInteger("42"), 42);
}

TEST_F(PITAnswerStoreTest, SavingAKnownNumberMissingHereKeepsItFromBeingHandedOutAgain) {
  TPITAnswers a = Rich();
  int64_t id = 7;  // a declaration's number whose set this store does not hold
  // A given nonzero number is kept as it is, and NextID then moves past it to 8.
  FStore->Save(a, id);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(FStore->NextID(), 8);
}

TEST_F(PITAnswerStoreTest, AnErrorRollsTheSaveBack) {
  TPITAnswers a = Rich();
  int64_t id = 0;
  FStore->Save(a, id);
  const std::set<std::string> before = Keys(1);

  // The failing record follows the saved donation, so the resave throws after starting. The checks
  // below show nothing from it stayed: the keys and the old DodatkoweInformacje are unchanged, and
  // no transaction is left open.
  a.Darowizny.push_back(std::make_unique<TFailingRecord>());
  a.DodatkoweInformacje = "zmienione";
  EXPECT_THROW(FStore->Save(a, id), Exception);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(Keys(1), before);
  EXPECT_EQ(FStore->Kdb().AsString("1\\DodatkoweInformacje"), "Uwagi");
  EXPECT_FALSE(FStore->Kdb().InTransaction());

  int64_t fresh = 0;  // a new run's failing first save takes no number
  EXPECT_THROW(FStore->Save(a, fresh), Exception);
  EXPECT_EQ(fresh, 0);
  // NextID is still 2, so the failed save with id 0 reserved no number.
  EXPECT_EQ(FStore->NextID(), 2);
}

TEST_F(PITAnswerStoreTest, LoadingSkipsUnknownClassesAndNumberZero) {
  std::vector<std::string> warnings;
  // Each warning raised while loading is collected here so their count can be checked.
  auto handler = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  TPITAnswers a = Rich();
  int64_t id = 0;
  FStore->Save(a, id);
  // An unknown class name makes Load drop that donation and raise exactly one warning.
  FStore->Kdb().SetString("1\\Darowizny\\0\\ClassName", "PITCreatorFrm.TObcaKlasa");
  TPITAnswers b;
  // Loading number 0 reads nothing, so Dzieci stays empty; the same b is then loaded from set 1.
  FStore->Load(0, b);
  EXPECT_TRUE(b.Dzieci.empty());
  FStore->Load(1, b);
  EXPECT_TRUE(b.Darowizny.empty());
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(b.Dzieci.size(), 3u);
}

// A damaged store is refused by name and nothing in it is dropped: its answer sets and numbers stay where
// they were, and no number is handed out from it again.
TEST_F(PITAnswerStoreTest, ADamagedStoreIsReportedByNameAndLosesNothing) {
  struct TCase {
    const char* Name;
    const char* Damage;
    const char* Kept;  // a query over the damaged file that counts what must survive; none: nothing to keep
    const char* Error;
  };
  const TCase cases[] = {
      {"table dropped", "DROP TABLE cfg", nullptr, "brak tabeli \"cfg\""},
      {"integer column renamed", "ALTER TABLE cfg RENAME COLUMN IV TO IV2",
       "SELECT count(*) FROM cfg WHERE ParentID=0 AND IV2 IN (1, 42)", "brak: \"IV\", nieznane: \"IV2\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a new store. Saving Rich with id 0 takes number 1 and saving with id
    // 42 keeps 42, so two sets exist for Kept to count.
    FStore.reset();
    fs::remove_all(FFolder);
    FStore = std::make_unique<TPITAnswerStore>(FFolder.string());
    TPITAnswers a = Rich();
    for (int64_t id : {int64_t{0}, int64_t{42}}) FStore->Save(a, id);
    FStore->Kdb().Execute(c.Damage);
    // The store is closed so that the damage is on disk before the reopen attempts.
    FStore.reset();
    const std::string file = (FFolder / "kdb.db").string();
    // The second attempt must be refused the same way, showing the first refusal left the file as
    // it was.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        TPITAnswerStore damaged(FFolder.string());
        ADD_FAILURE() << "a damaged store opened";
      } catch (const Exception& e) {
        const std::string message = e.what();
        // rfind at position 0 checks that the message begins with the refusal naming the file; the
        // particular cause may appear anywhere in it.
        EXPECT_EQ(message.rfind("Nie otwarto odpowiedzi kreatora PIT. Plik \"" + file + "\" jest uszkodzony", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.Error), std::string::npos) << message;
      }
    }
    if (c.Kept != nullptr) {
      // The file is opened directly, without the store's checks, to count the sets that survived.
      TSQLiteDatabase db(file);
      TSQLQuery q(db, c.Kept);
      ASSERT_TRUE(q.Open());
      EXPECT_EQ(q.AsInt64(0), 2);
    }
  }
}

// SQLite's own errors reach the user in Polish, naming the file, with SQLite's text after it.
TEST_F(PITAnswerStoreTest, SQLiteErrorsSayWhichFileAndWhatFailed) {
  const std::string file = (FFolder / "kdb.db").string();
  TPITAnswers a = Rich();
  int64_t id = 0;
  // query_only makes SQLite refuse writes on this connection, so Save fails with SQLite's own text
  // and id stays 0.
  FStore->Kdb().Execute("PRAGMA query_only = 1");
  try {
    FStore->Save(a, id);
    ADD_FAILURE() << "saved into a read-only store";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Nie zapisano odpowiedzi kreatora PIT w pliku \"" + file + "\": attempt to write a readonly database");
  }
  EXPECT_EQ(id, 0);
  FStore.reset();
  // 4096 bytes of 'x' replace the file, so SQLite rejects it when the store opens it.
  std::ofstream(file, std::ios::trunc) << std::string(4096, 'x');  // not a database at all
  try {
    TPITAnswerStore garbage(FFolder.string());
    ADD_FAILURE() << "opened a file that is no database";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Nie otwarto odpowiedzi kreatora PIT z pliku \"" + file + "\": file is not a database");
  }
}

// A child's birth date is a date of type 4 (DV), as the answer sets hold it; a date stored as type 5 (DTV)
// still loads.
TEST_F(PITAnswerStoreTest, ABirthDateIsStoredAsADoubleAndReadInEitherType) {
  TPITAnswers a = Rich();
  int64_t id = 0;
  FStore->Save(a, id);
  // The birth date is written as a double node holding the same serial number.
  EXPECT_EQ(FStore->Kdb().GetNodeType("1\\Dzieci\\0\\DataUrodzenia"), sptDouble);
  EXPECT_DOUBLE_EQ(FStore->Kdb().AsDouble("1\\Dzieci\\0\\DataUrodzenia"), 40000);
  // Child 1's date is rewritten as a date-time node, and Load still reads it as 40123.
  FStore->Kdb().SetDateTime("1\\Dzieci\\1\\DataUrodzenia", 40123.0);
  TPITAnswers b;
  FStore->Load(1, b);
  ASSERT_EQ(b.Dzieci.size(), 3u);
  EXPECT_DOUBLE_EQ(static_cast<TDziecko&>(*b.Dzieci[0]).FDataUrodzenia, 40000);
  EXPECT_DOUBLE_EQ(static_cast<TDziecko&>(*b.Dzieci[1]).FDataUrodzenia, 40123);
}

TEST_F(PITAnswerStoreTest, TheStoreIsTheOwnersOnly) {
  struct stat st {};
  ASSERT_EQ(::stat((FFolder / "kdb.db").c_str(), &st), 0);
  // Masking with 0777 keeps only the permission bits, which must allow the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  FStore.reset();
  ::chmod((FFolder / "kdb.db").c_str(), 0644);  // a file made readable to others is narrowed again
  FStore = std::make_unique<TPITAnswerStore>(FFolder.string());
  ASSERT_EQ(::stat((FFolder / "kdb.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace kv::pit
