// The database server's requests through socket-less connections: login, the refusals, administration by
// administrators only, names and paths kept inside the database folder, passwords kept as hashes, the
// configuration database's shape, the idle close of open databases, backups and restores, the filtering
// of one client's events, and the failures the server records through the warnings channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "core/Clock.h"
#include "core/Formats.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/tests/RegistryFixture.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "core/Passwords.h"
#include "server/ServerClasses.h"
#include "server/tests/ServerFixture.h"
#include "vx/VXAnsiStrings.h"

namespace kv {
namespace {

using test::ErrorOf;
using test::FixtureID;

class ServerTest : public test::ServerFixture {
 protected:
  std::vector<std::string> Databases(TServerConnection& c) {
    OXNMessagePtr reply = Request(c, OXNRequest::ListDatabases);
    EXPECT_EQ(reply->Code(), 0);
    TVXAnsiStringList list;
    reply->Params().GetStringList("Databases", list);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    return names;
  }

  OXNMessagePtr LoadNodes(TServerConnection& c, const std::vector<TGUID>& ids) {
    return Request(c, OXNRequest::LoadNodes, [&](OXNParams& p) {
      TGUIDCollection collection;
      for (const TGUID& id : ids) collection.Add(id);
      p.AddGUIDCollection("IDs", collection);
    });
  }

  // Edit runs on the books' database record, in edit in a node set of the configuration database of a
  // stopped server (StartServer starts it again); Edit applies or cancels.
  void EditBooksRecord(const std::function<void(OXNSDatabase& db, TNodeSet& set)>& edit) {
    FServer.reset();
    TServerDBTree tree((FDir / "data").string());
    tree.OpenLocalDatabase((FDir / "data" / "moxn.oxn").string());
    auto* books = dynamic_cast<OXNSDatabase*>(tree.GetNode("Server/Databases/books", false, false));
    ASSERT_NE(books, nullptr);
    TNodeSet set(&tree);
    set.Add(books);
    edit(*static_cast<OXNSDatabase*>(set.BeginEdit(books)), set);
  }

  // Books backed up daily once at 02:00 into Dir.
  void ScheduleDailyBackup(const std::filesystem::path& dir) {
    EditBooksRecord([&](OXNSDatabase& db, TNodeSet& set) {
      db.BeginEdit(true);
      db.FBackupMode = OXNSBackupMode::bmDaily;
      db.FDailyBackupMode = OXNSDailyBackupMode::bmDailyOnceAt;
      db.FDailyEveryXDay = 1;
      db.FDailyOnceAt = EncodeTime(2, 0, 0, 0);
      db.FBackupDir = dir.string();
      db.FieldChanged("BackupMode");
      set.ApplyUpdates(true);
    });
  }

  static std::string FileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ServerTest, LoginIsAcceptedOnlyWithTheRightPassword) {
  auto c = Connection("");
  struct TCase {
    const char* User;
    const char* Password;
    uint8_t Code;
  };
  for (const TCase& t : {TCase{"nikt", "haslo", 104}, TCase{"jan", "zle", 104}, TCase{"jan", "", 104},
                         TCase{"JAN", "haslo", 104}, TCase{"jan", "haslo", 0}}) {
    OXNMessagePtr reply = Request(*c, OXNRequest::Login | 0x80, [&](OXNParams& p) {  // the high bit is ignored
      p.AddAnsiString("User", t.User);
      p.AddAnsiString("Password", t.Password);
      p.AddAnsiString("SystemName", "PC");
    });
    EXPECT_EQ(reply->Code(), t.Code) << t.User << "/" << t.Password;
    EXPECT_EQ(reply->ErrorSource(), "OXNServer.Login");
    if (t.Code != 0) {
      EXPECT_EQ(reply->ErrorDescription(), "Login failed");
    }
    EXPECT_EQ(c->LoggedIn(), t.Code == 0);
  }
  EXPECT_EQ(c->UserName(), "jan");
  EXPECT_EQ(c->SystemName(), "PC");
  // A failed login logs the connection out first.
  Request(*c, OXNRequest::Login, [&](OXNParams& p) {
    p.AddAnsiString("User", "jan");
    p.AddAnsiString("Password", "zle");
  });
  EXPECT_FALSE(c->LoggedIn());
}

TEST_F(ServerTest, EveryRefusalHasItsCodeAndText) {
  FServer->CreateDatabase("archiwum", "");
  FServer->TakeDatabaseOffline("archiwum");
  auto anonymous = Connection("");
  auto jan = Connection("jan");
  struct TCase {
    const char* Name;
    TServerConnection* Connection;
    uint8_t Code;
    std::function<void(OXNParams&)> Params;
    const char* Source;
    const char* Text;
  };
  auto name = [](const char* n) { return [n](OXNParams& p) { p.AddAnsiString("Name", n); }; };
  const TCase cases[] = {
      {"load before login", anonymous.get(), OXNRequest::LoadNodes, {}, "OXNServer.LoadNodes",
       "OXNServer.LoadNodes: login first."},
      {"version before login", anonymous.get(), OXNRequest::GetServerVersion, {}, "OXNServer.ProcessGetServerVersion",
       "OXNServer.ProcessGetServerVersion: login first."},
      {"open before login", anonymous.get(), OXNRequest::OpenDatabase, name("books"), "OXNServer.OpenDatabase",
       "OXNServer.OpenDatabase: login first."},
      {"unregistered", jan.get(), OXNRequest::OpenDatabase, name("nieznana"), "OXNServer.OpenDatabase",
       "OXNServer.GetDatabase: database not registered."},
      {"offline", jan.get(), OXNRequest::OpenDatabase, name("archiwum"), "OXNServer.OpenDatabase",
       "OXNServer.GetDatabase: database is offline."},
      {"not open", jan.get(), OXNRequest::LoadNodes, {}, "OXNServer.LoadNodes",
       "OXNServer.LoadNodes: open database first."},
      {"not open (roots)", jan.get(), OXNRequest::LoadRootNodes, {}, "OXNServer.LoadRootNodes",
       "OXNServer.LoadRootNodes: open database first."},
      {"unknown request", jan.get(), 99, {}, "TConnection.ProcessMessage", "Błędna komenda [99]."},
      {"unknown request before login", anonymous.get(), 0x80 | 99, {}, "TConnection.ProcessMessage",
       "Błędna komenda [99]."},
      {"by path from afar", jan.get(), OXNRequest::OpenLocalDatabase,
       [&](OXNParams& p) { p.AddAnsiString("Path", FBooksPath); }, "OXNServer.OpenLocalDatabase",
       "OXNServer.OpenLocalDatabase: baza danych po ścieżce pliku jest dostępna tylko lokalnie."},
  };
  const uint8_t expected[] = {104, 104, 104, 103, 103, 112, 112, 111, 111, 103};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& t = cases[i];
    OXNMessagePtr reply = Request(*t.Connection, t.Code, t.Params);
    EXPECT_EQ(reply->Code(), expected[i]) << t.Name;
    EXPECT_EQ(reply->ErrorSource(), t.Source) << t.Name;
    EXPECT_EQ(reply->ErrorDescription(), t.Text) << t.Name;
  }
  // A missing parameter is the handler's failure with the getter's text.
  OXNMessagePtr reply = Request(*jan, OXNRequest::OpenDatabase);
  EXPECT_EQ(reply->Code(), 103);
  EXPECT_NE(reply->ErrorDescription().find("parametr nie istnieje"), std::string::npos);
  // Closing, logging out and the version need nothing more.
  EXPECT_EQ(Request(*anonymous, OXNRequest::CloseDatabase)->Code(), 0);
  EXPECT_EQ(Request(*anonymous, OXNRequest::Logout)->Code(), 0);
  reply = Request(*jan, OXNRequest::GetServerVersion);
  ASSERT_EQ(reply->Code(), 0);
  EXPECT_EQ(reply->Params().GetInteger("Major"), 1);
  EXPECT_EQ(reply->Params().GetInteger("Minor"), 0);
  // Every reply carries its source and text first.
  std::string first, second;
  int32_t len;
  TFieldType type;
  reply->Params().GetParamInfo(0, first, len, type);
  reply->Params().GetParamInfo(1, second, len, type);
  EXPECT_EQ(first, "ErrorSource");
  EXPECT_EQ(second, "ErrorDescription");
}

TEST_F(ServerTest, OnlyAnAdministratorAdministers) {
  auto jan = Connection("jan");
  auto admin = Connection("admin");
  auto withPath = [](const char* n, const char* path) {
    return [n, path](OXNParams& p) {
      p.AddAnsiString("Name", n);
      p.AddAnsiString("Path", path);
    };
  };
  auto user = [](const char* n, const char* password) {
    return [n, password](OXNParams& p) {
      p.AddAnsiString("Name", n);
      p.AddAnsiString("Password", password);
    };
  };
  for (uint8_t code : {OXNRequest::CreateDatabase, OXNRequest::AttachDatabase, OXNRequest::DetachDatabase,
                       OXNRequest::TakeDatabaseOffline, OXNRequest::BringDatabaseOnline, OXNRequest::DropDatabase,
                       OXNRequest::GetDatabaseInfo, OXNRequest::AddUser, OXNRequest::RemoveUser,
                       OXNRequest::GetUserInfo}) {
    OXNMessagePtr reply = Request(*jan, code, user("books", "x"));
    EXPECT_EQ(reply->Code(), 112) << int(code);
    EXPECT_NE(reply->ErrorDescription().find("administrator rights required"), std::string::npos) << int(code);
  }
  EXPECT_EQ(Databases(*jan), std::vector<std::string>{"books"});

  // The administrator: a new database lands in the database folder under its whole name.
  ASSERT_EQ(Named(*admin, OXNRequest::CreateDatabase, "firma.2024")->Code(), 0);
  EXPECT_TRUE(std::filesystem::exists(FDir / "data" / "firma.2024.oxn"));
  ASSERT_EQ(Named(*admin, OXNRequest::CreateDatabase, "firma.2025")->Code(), 0);
  OXNMessagePtr again = Named(*admin, OXNRequest::CreateDatabase, "firma.2025");
  EXPECT_EQ(again->Code(), 112);
  EXPECT_EQ(again->ErrorDescription(), "OXNServer.CreateDatabase: database exists.");
  ASSERT_EQ(Request(*admin, OXNRequest::CreateDatabase, withPath("podfolder", "sub/ksiegi.dat"))->Code(), 0);
  EXPECT_EQ(FServer->DatabasePath("podfolder"), (FDir / "data" / "sub" / "ksiegi.oxn").string());
  EXPECT_EQ(Databases(*jan), (std::vector<std::string>{"books", "firma.2024", "firma.2025", "podfolder"}));

  // Offline while in use is refused; once the user closes it, it goes offline and opens no more.
  ASSERT_EQ(Named(*jan, OXNRequest::OpenDatabase, "firma.2024")->Code(), 0);
  OXNMessagePtr inUse = Named(*admin, OXNRequest::TakeDatabaseOffline, "firma.2024");
  EXPECT_EQ(inUse->Code(), 112);
  EXPECT_EQ(inUse->ErrorDescription(), "OXNServer.TakeDatabaseOffline: can't take database \"firma.2024\" offline.");
  ASSERT_EQ(Request(*jan, OXNRequest::CloseDatabase)->Code(), 0);
  EXPECT_EQ(Named(*admin, OXNRequest::TakeDatabaseOffline, "firma.2024")->Code(), 0);
  EXPECT_EQ(Named(*jan, OXNRequest::OpenDatabase, "firma.2024")->Code(), 103);
  EXPECT_EQ(Named(*admin, OXNRequest::BringDatabaseOnline, "firma.2024")->Code(), 0);
  EXPECT_EQ(Named(*jan, OXNRequest::OpenDatabase, "firma.2024")->Code(), 0);
  ASSERT_EQ(Request(*jan, OXNRequest::CloseDatabase)->Code(), 0);

  // Detach keeps the file; attach takes it back; drop deletes it, and the log a crash left beside it.
  EXPECT_EQ(Named(*admin, OXNRequest::DetachDatabase, "firma.2025")->Code(), 0);
  EXPECT_TRUE(std::filesystem::exists(FDir / "data" / "firma.2025.oxn"));
  EXPECT_EQ(Named(*admin, OXNRequest::AttachDatabase, "firma.2025")->Code(), 0);
  std::ofstream((FDir / "data" / "firma.2025.log").string(), std::ios::binary) << "a log left by a crash";
  EXPECT_EQ(Named(*admin, OXNRequest::DropDatabase, "firma.2025")->Code(), 0);
  EXPECT_FALSE(std::filesystem::exists(FDir / "data" / "firma.2025.oxn"));
  EXPECT_FALSE(std::filesystem::exists(FDir / "data" / "firma.2025.log"));
  EXPECT_EQ(Named(*admin, OXNRequest::DropDatabase, "firma.2025")->ErrorDescription(),
            "OXNServer.DropDatabase: operation failed.");

  // Users: a new user logs in; a removed one no more.
  EXPECT_EQ(Request(*admin, OXNRequest::AddUser, user("ewa", "kot"))->Code(), 0);
  EXPECT_EQ(Request(*admin, OXNRequest::AddUser, user("ewa", "pies"))->ErrorDescription(),
            "OXNServer.AddUser: user \"ewa\" exists.");
  auto ewa = Connection("");
  auto login = [&](const char* password) {
    return Request(*ewa, OXNRequest::Login, [&](OXNParams& p) {
      p.AddAnsiString("User", "ewa");
      p.AddAnsiString("Password", password);
    })->Code();
  };
  EXPECT_EQ(login("kot"), 0);
  EXPECT_EQ(Named(*ewa, OXNRequest::CreateDatabase, "ewy")->Code(), 112);  // not an administrator
  EXPECT_EQ(Named(*admin, OXNRequest::RemoveUser, "ewa")->Code(), 0);
  EXPECT_EQ(login("kot"), 104);
  EXPECT_EQ(Named(*admin, OXNRequest::RemoveUser, "ewa")->ErrorDescription(),
            "OXNServer.RemoveUser: user \"ewa\" not found.");
}

TEST_F(ServerTest, ClientNamesAndPathsStayInsideTheDatabaseFolder) {
  auto admin = Connection("admin");
  struct TCase {
    const char* Name;
    const char* Path;
  };
  const TCase refused[] = {{"../poza", ""},      {"a/b", ""},         {"..", ""},
                           {"x", "../poza"},     {"x", "/tmp/poza"},  {"x", "sub/../../poza"},
                           {"x", "moxn"},        {"x", "moxn.oxn"},   {"", ""}};
  for (const TCase& t : refused) {
    for (uint8_t code : {OXNRequest::CreateDatabase, OXNRequest::AttachDatabase}) {
      OXNMessagePtr reply = Request(*admin, code, [&](OXNParams& p) {
        p.AddAnsiString("Name", t.Name);
        if (*t.Path) p.AddAnsiString("Path", t.Path);
      });
      EXPECT_EQ(reply->Code(), 112) << t.Name << " " << t.Path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(FDir / "poza.oxn"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/poza.oxn"));
  EXPECT_EQ(FServer->ListDatabases(), std::vector<std::string>{"books"});
  // In-process callers (the server's own host program) may name any file.
  FServer->CreateDatabase("obok", (FDir / "obok.oxn").string());
  EXPECT_TRUE(std::filesystem::exists(FDir / "obok.oxn"));
}

TEST_F(ServerTest, PasswordsAreStoredAsSaltedHashes) {
  FServer->AddUser("ewa", "sekretne-haslo");
  FServer->AddUser("ola", "sekretne-haslo");
  FServer.reset();  // saved and closed
  const std::string moxn = FileText(FDir / "data" / "moxn.oxn");
  EXPECT_EQ(moxn.find("sekretne-haslo"), std::string::npos);
  EXPECT_EQ(moxn.find("tajne"), std::string::npos);

  TServerDBTree tree((FDir / "data").string());
  tree.OpenLocalDatabase((FDir / "data" / "moxn.oxn").string());
  auto* ewa = dynamic_cast<OXNSUser*>(tree.GetNode("Server/Users/ewa", false, false));
  auto* ola = dynamic_cast<OXNSUser*>(tree.GetNode("Server/Users/ola", false, false));
  ASSERT_NE(ewa, nullptr);
  ASSERT_NE(ola, nullptr);
  EXPECT_TRUE(OXNPasswords::IsHashed(ewa->FPassword));
  EXPECT_NE(ewa->FPassword, ola->FPassword);  // salted
  EXPECT_TRUE(OXNPasswords::VerifyPassword("sekretne-haslo", ewa->FPassword));
  EXPECT_FALSE(OXNPasswords::VerifyPassword("sekretne-hasl", ewa->FPassword));
  EXPECT_FALSE(OXNPasswords::VerifyPassword("x", "pbkdf2-sha256$1000$zz$zz"));  // a damaged hash matches nothing
  // A password an older configuration database kept in the clear still logs in, and is hashed then.
  {
    TNodeSet users(&tree);
    users.Add(ewa);
    users.BeginEdit(ewa)->SetAnsiString("Password", "stare-haslo");
    users.ApplyUpdates(true);
  }
  tree.CloseDatabase();
  StartServer(false);
  auto c = FServer->Connect("127.0.0.1");
  {
    TCurrentConnectionScope scope(c.get());
    EXPECT_TRUE(FServer->Login("ewa", "stare-haslo", "PC"));
  }
  FServer.reset();
  EXPECT_EQ(FileText(FDir / "data" / "moxn.oxn").find("stare-haslo"), std::string::npos);
}

TEST_F(ServerTest, AFreshConfigurationDatabaseHoldsTheServerAndItsSections) {
  FServer.reset();
  std::filesystem::remove_all(FDir / "data");
  StartServer(true);
  FServer.reset();
  TServerDBTree tree((FDir / "data").string());
  tree.OpenLocalDatabase((FDir / "data" / "moxn.oxn").string());
  ASSERT_EQ(tree.Roots().Count(), 1);
  TNode* server = tree.GetNode("Server", false, false);
  EXPECT_NE(dynamic_cast<OXNSServer*>(server), nullptr);
  ASSERT_EQ(server->ChildCount(), 5);
  for (const char* path : {"Server/Databases", "Server/Users", "Server/Backups", "Server/Replication", "Server/Logs",
                           "Server/Replication/RemoteServers"}) {
    EXPECT_NE(tree.GetNode(path, false, true), nullptr) << path;
  }
  EXPECT_EQ(tree.GetNode("Server/Replication", false, false)->ChildCount(), 1);
  EXPECT_EQ(tree.GetNode("Server/Databases", false, false)->ClassType().ClassName(), "OXNSDatabases");
  EXPECT_EQ(GetOXNClassInfos().GetClassInfo(OXNSDatabaseUsers::StaticClass(), false).ClassID(), 23);
}

TEST_F(ServerTest, ADatabaseNodeReportsItsStatusAndAdmitsAUserOnce) {
  FServer.reset();
  TServerDBTree tree((FDir / "data").string());
  tree.OpenLocalDatabase((FDir / "data" / "moxn.oxn").string());
  auto* books = dynamic_cast<OXNSDatabase*>(tree.GetNode("Server/Databases/books", false, false));
  TNode* jan = tree.GetNode("Server/Users/jan", false, false);
  ASSERT_NE(books, nullptr);
  EXPECT_EQ(books->GetAsAnsiString("Status"), "Online");
  TNodeSet set(&tree);
  set.Add(books);
  auto* edited = static_cast<OXNSDatabase*>(set.BeginEdit(books));
  edited->SetBoolean("OffLine", true);
  EXPECT_EQ(edited->GetAsAnsiString("Status"), "Offline");
  set.CancelUpdates(true);

  books->AddUser(*jan);
  EXPECT_TRUE(books->IsUserAdmitted(jan->ID()));
  EXPECT_EQ(ErrorOf([&] { books->AddUser(*jan); }), "OXNSDatabase.AddUser: user has been added already.");
  books->RemoveUser(*jan);
  EXPECT_FALSE(books->IsUserAdmitted(jan->ID()));
  EXPECT_EQ(ErrorOf([&] { books->RemoveUser(*jan); }), "OXNSDatabase.RemoveUser: user not found.");
}

TEST_F(ServerTest, AnUnusedDatabaseClosesAfterThirtyMinutes) {
  TManualClock clock(46000.5);
  const TScopedInstall<IClock*> installed = InstallClock(&clock);
  auto jan = Connection("jan");
  ASSERT_EQ(Named(*jan, OXNRequest::OpenDatabase, "books")->Code(), 0);
  clock.Advance(60 * 60 * 1000);
  FServer->Tick();
  EXPECT_TRUE(FServer->IsInUse("books"));  // in use: never closed
  ASSERT_EQ(Request(*jan, OXNRequest::CloseDatabase)->Code(), 0);
  EXPECT_FALSE(FServer->IsInUse("books"));
  clock.Advance(30 * 60 * 1000);
  FServer->Tick();
  EXPECT_TRUE(FServer->IsOpened("books"));
  clock.Advance(60 * 1000);
  FServer->Tick();
  EXPECT_FALSE(FServer->IsOpened("books"));
}

// The schedule of a database's backups: each row sets the schedule and the last backup and asks about one
// moment (2026-12-14 is a Monday).
TEST_F(ServerTest, TheBackupScheduleAsksForABackupOnTheDaysAndHoursItNames) {
  EditBooksRecord([&](OXNSDatabase& record, TNodeSet& set) {
    OXNSDatabase* db = &record;
    using M = OXNSBackupMode;
    using D = OXNSDailyBackupMode;
    const TDateTime monday = EncodeDate(2026, 12, 14);
    auto at = [](int h, int m) { return EncodeTime(h, m, 0, 0); };
    struct Case {
      M mode;
      D daily;
      int everyX;  // days, hours or minutes by the rule
      TDateTime last, now;
      bool offLine, due;
    };
    const Case cases[] = {
        {M::bmNone, D::bmDailyOnceAt, 0, 0, monday + at(3, 0), false, false},
        // Once a day at 02:00, every second day.
        {M::bmDaily, D::bmDailyOnceAt, 2, monday - 2 + at(2, 1), monday + at(3, 0), false, true},
        {M::bmDaily, D::bmDailyOnceAt, 2, monday - 1 + at(2, 1), monday + at(3, 0), false, false},
        {M::bmDaily, D::bmDailyOnceAt, 2, monday - 2 + at(2, 1), monday + at(1, 59), false, false},
        {M::bmDaily, D::bmDailyOnceAt, 0, monday + at(2, 1), monday + at(3, 0), false, false},  // done today
        {M::bmDaily, D::bmDailyOnceAt, 2, monday - 2 + at(2, 1), monday + at(3, 0), true, false},  // off line
        // Every 3 hours between 08:00 and 18:00, any day.
        {M::bmDaily, D::bmDailyEveryHour, 3, monday + at(9, 0), monday + at(12, 0), false, true},
        {M::bmDaily, D::bmDailyEveryHour, 3, monday + at(9, 0), monday + at(11, 59), false, false},
        {M::bmDaily, D::bmDailyEveryHour, 3, monday + at(9, 0), monday + at(18, 30), false, false},
        // Every 15 minutes between 08:00 and 18:00.
        {M::bmDaily, D::bmDailyEveryMinute, 15, monday + at(9, 0), monday + at(9, 15), false, true},
        {M::bmDaily, D::bmDailyEveryMinute, 15, monday + at(9, 0), monday + at(9, 14), false, false},
        // Weekly on Mondays and Sundays at 02:00.
        {M::bmWeekly, D::bmDailyOnceAt, 0, monday - 1 + at(2, 1), monday + at(3, 0), false, true},
        {M::bmWeekly, D::bmDailyOnceAt, 0, monday - 1 + at(2, 1), monday + 1 + at(3, 0), false, false},
        {M::bmWeekly, D::bmDailyOnceAt, 0, monday - 2 + at(2, 1), monday - 1 + at(3, 0), false, true},
        // Monthly on the 14th.
        {M::bmMonthly, D::bmDailyOnceAt, 0, monday - 30, monday + at(3, 0), false, true},
        {M::bmMonthly, D::bmDailyOnceAt, 0, monday - 30, monday + 1 + at(3, 0), false, false},
    };
    for (const Case& c : cases) {
      db->FBackupMode = c.mode;
      db->FDailyBackupMode = c.daily;
      db->FDailyEveryXDay = static_cast<int16_t>(c.everyX);
      db->FDailyEveryXHours = static_cast<int16_t>(c.everyX);
      db->FDailyEveryXMinutes = static_cast<int16_t>(c.everyX);
      db->FDailyOnceAt = at(2, 0);
      db->FDailyStartingAt = at(8, 0);
      db->FDailyEndingAt = at(18, 0);
      std::fill(std::begin(db->FBackupOn), std::end(db->FBackupOn), false);
      db->FBackupOn[0] = db->FBackupOn[6] = true;  // Monday and Sunday
      db->FMonthlyBackupDay = 14;
      db->FLastBackupDate = c.last;
      db->FOffLine = c.offLine;
      EXPECT_EQ(db->BackupDue(c.now), c.due) << static_cast<int>(c.mode) << " " << static_cast<int>(c.daily) << " "
                                             << FormatDateTime("yyyy-mm-dd hh:nn", c.last) << " -> "
                                             << FormatDateTime("yyyy-mm-dd hh:nn", c.now);
    }
    db->FBackupDir = "/kopie";
    db->FName = "books";
    EXPECT_EQ(db->ScheduledBackupFileName(monday + EncodeTime(3, 4, 5, 0)),
              "/kopie/Kopia books z dnia 2026-12-14 godzina 03-04-05.bak");
    set.CancelUpdates(true);
  });
}

// The server's timer makes the scheduled backups and records each, so one is made once a day.
TEST_F(ServerTest, TheTimerMakesAScheduledBackupOnceADay) {
  const std::filesystem::path dir = FDir / "kopie";
  std::filesystem::create_directories(dir);
  ScheduleDailyBackup(dir);
  TManualClock clock(EncodeDate(2026, 12, 14) + EncodeTime(1, 0, 0, 0));
  const TScopedInstall<IClock*> installed = InstallClock(&clock);
  StartServer(true);
  auto backups = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  FServer->Tick();
  EXPECT_TRUE(backups().empty());  // before 02:00
  clock.Advance(2 * 60 * 60 * 1000);
  FServer->Tick();
  clock.Advance(60 * 60 * 1000);
  FServer->Tick();  // the same day again: nothing
  EXPECT_EQ(backups(), std::vector<std::string>{"Kopia books z dnia 2026-12-14 godzina 03-00-00.bak"});
  clock.Advance(24 * 60 * 60 * 1000);
  FServer->Tick();
  EXPECT_EQ(backups().size(), 2u);
  EXPECT_EQ(backups()[1], "Kopia books z dnia 2026-12-15 godzina 04-00-00.bak");
}

// A scheduled backup that keeps failing is tried at every tick but reported once, and again only after a
// backup that succeeded.
TEST_F(ServerTest, AFailingScheduledBackupIsReportedOnceNotAtEveryTick) {
  const std::filesystem::path dir = FDir / "kopie";  // not made yet: the backup cannot be written
  ScheduleDailyBackup(dir);
  TManualClock clock(EncodeDate(2026, 12, 14) + EncodeTime(3, 0, 0, 0));
  const TScopedInstall<IClock*> installed = InstallClock(&clock);
  StartServer(true);
  test::TWarningLog log;
  for (int i = 0; i < 3; ++i) {
    FServer->Tick();
    clock.Advance(60 * 1000);  // each retry names another file
  }
  std::vector<std::string> reported = log.With("OXNServer.Backup");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find("\"books\""), std::string::npos) << reported[0];
  EXPECT_EQ(log.Texts().size(), 1u);

  std::filesystem::create_directories(dir);
  FServer->Tick();  // made now
  EXPECT_FALSE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
  clock.Advance(24 * 60 * 60 * 1000);
  FServer->Tick();
  FServer->Tick();
  EXPECT_EQ(log.With("OXNServer.Backup").size(), 2u);
}

// A request whose handler fails is answered as before and recorded with the request's name, the error's
// message and the peer; a password the request carries never reaches the record.
TEST_F(ServerTest, AFailedRequestIsRecordedWithItsNameAndMessageAndNoSecret) {
  auto jan = Connection("jan");
  auto admin = Connection("admin");
  FServer->AddUser("Zaq12wsx", "cokolwiek");
  test::TWarningLog log;

  OXNMessagePtr reply = Named(*jan, OXNRequest::OpenDatabase, "nieznana");
  EXPECT_EQ(reply->Code(), OXNReply::OpenFailed);
  std::vector<std::string> texts = log.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("OXNServer.OpenDatabase: ", 0), 0u) << texts[0];
  EXPECT_NE(texts[0].find(reply->ErrorDescription()), std::string::npos) << texts[0];
  EXPECT_NE(texts[0].find(std::to_string(jan->ConnectionID()) + " z 127.0.0.1"), std::string::npos) << texts[0];

  // A user whose name is the password given: the error names the user, the record does not.
  reply = Request(*admin, OXNRequest::AddUser, [](OXNParams& p) {
    p.AddAnsiString("Name", "Zaq12wsx");
    p.AddAnsiString("Password", "Zaq12wsx");
  });
  EXPECT_NE(reply->ErrorDescription().find("Zaq12wsx"), std::string::npos);
  // A login without its user: the handler fails after the password was sent.
  auto anonymous = Connection("");
  reply = Request(*anonymous, OXNRequest::Login, [](OXNParams& p) { p.AddAnsiString("Password", "Tajne!987"); });
  EXPECT_EQ(reply->Code(), OXNReply::LoginFailed);
  texts = log.Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].rfind("OXNServer.AddUser: ", 0), 0u) << texts[1];
  EXPECT_EQ(texts[2].rfind("OXNServer.Login: ", 0), 0u) << texts[2];
  for (const std::string& text : texts) {
    EXPECT_EQ(text.find("Zaq12wsx"), std::string::npos) << text;
    EXPECT_EQ(text.find("Tajne!987"), std::string::npos) << text;
    EXPECT_EQ(text.find("haslo"), std::string::npos) << text;
  }
  // Refusals the server answers without a handler failing are not failures.
  Request(*anonymous, OXNRequest::ListDatabases);
  EXPECT_EQ(log.Texts().size(), 3u);
}

TEST_F(ServerTest, ARestoreFromADamagedBackupKeepsTheDatabase) {
  const std::string backup = (FDir / "kopia.bak").string();
  FServer->BackupDatabase("books", backup);
  // A change after the backup.
  auto jan = Connection("jan");
  ASSERT_EQ(Named(*jan, OXNRequest::OpenDatabase, "books")->Code(), 0);
  TDataPacket packet;
  packet.BeginNode(FixtureID(50000), "po-kopii");
  packet.GetCurrentNode()->Parent = FixtureID(1);
  packet.GetCurrentNode()->ClassID = test::kFixtureFolderClassID;
  packet.EndNode();
  ASSERT_EQ(Request(*jan, OXNRequest::Update, [&](OXNParams& p) {
              OXN::AddDataPacket(p, "DataPacket", packet);
              p.AddBoolean("Unlock", true);
            })->Code(), 0);
  ASSERT_EQ(Request(*jan, OXNRequest::CloseDatabase)->Code(), 0);

  // Damaged copies: truncated, not zlib at all, and an empty database. Each is refused and the page file
  // keeps the change.
  const std::string whole = FileText(backup);
  const std::string truncated = (FDir / "ucieta.bak").string();
  std::ofstream(truncated, std::ios::binary) << whole.substr(0, whole.size() / 2);
  const std::string garbage = (FDir / "smieci.bak").string();
  std::ofstream(garbage, std::ios::binary) << "to nie jest kopia";
  for (const std::string& bad : {truncated, garbage, (FDir / "brak.bak").string()}) {
    EXPECT_THROW(FServer->RestoreDatabase("books", bad), Exception) << bad;
    EXPECT_EQ(Named(*jan, OXNRequest::OpenDatabase, "books")->Code(), 0) << bad;  // online again
    EXPECT_EQ(LoadNodes(*jan, {FixtureID(50000)})->Params().GetInteger("NodesCount"), 1) << bad;  // the change
    ASSERT_EQ(Request(*jan, OXNRequest::CloseDatabase)->Code(), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(FDir / "data" / "books.restore.oxn"));

  // The good copy: the change is gone.
  FServer->RestoreDatabase("books", backup);
  ASSERT_EQ(Named(*jan, OXNRequest::OpenDatabase, "books")->Code(), 0);
  EXPECT_EQ(LoadNodes(*jan, {FixtureID(50000)})->Params().GetInteger("NodesCount"), 0);
  EXPECT_EQ(LoadNodes(*jan, {FixtureID(1)})->Params().GetInteger("NodesCount"), 1);
}

TEST_F(ServerTest, AClientHearsOnlyOfNodesItHoldsAndNeverOfItsOwnChanges) {
  auto a = Connection("jan");
  auto b = Connection("admin");
  auto c = Connection("jan");
  for (auto* conn : {a.get(), b.get(), c.get()}) ASSERT_EQ(Named(*conn, OXNRequest::OpenDatabase, "books")->Code(), 0);
  EXPECT_EQ(FServer->ConnectionsCount(), 3);
  EXPECT_EQ(FServer->CurrentClients(), 1);  // one computer
  const TGUID n = FixtureID(10001);
  ASSERT_EQ(LoadNodes(*b, {FixtureID(1), n})->Code(), 0);
  ASSERT_EQ(LoadNodes(*c, {FixtureID(1)})->Code(), 0);
  ASSERT_EQ(LoadNodes(*a, {n})->Code(), 0);
  for (auto* conn : {a.get(), b.get(), c.get()}) conn->BuildEvents();

  // A locks and changes N, adds a node under the root and deletes another document.
  ASSERT_EQ(Request(*a, OXNRequest::Lock, [&](OXNParams& p) {
              TVIDCollection vids;
              vids.Add(n, 1);
              vids.Add(FixtureID(10002), 1);
              p.AddVIDCollection("VIDs", vids);
            })->Code(), 0);
  TDataPacket packet;
  packet.BeginNode(n, "d1");
  packet.GetCurrentNode()->Parent = FixtureID(1);
  packet.GetCurrentNode()->ClassID = test::kFixtureDocClassID;
  packet.GetCurrentNode()->Version = 1;
  packet.WriteAnsiString("N", "zmieniony");
  packet.EndNode();
  packet.BeginNode(FixtureID(60000), "nowy");
  packet.GetCurrentNode()->Parent = FixtureID(1);
  packet.GetCurrentNode()->ClassID = test::kFixtureDocClassID;
  packet.EndNode();
  packet.BeginNode(FixtureID(10002), "d2");
  packet.GetCurrentNode()->Parent = FixtureID(1);
  packet.GetCurrentNode()->ClassID = test::kFixtureDocClassID;
  packet.GetCurrentNode()->Deleted = 1;
  packet.EndNode();
  OXNMessagePtr applied = Request(*a, OXNRequest::Update, [&](OXNParams& p) {
    OXN::AddDataPacket(p, "DataPacket", packet);
    p.AddBoolean("Unlock", true);
  });
  ASSERT_EQ(applied->Code(), 0) << applied->ErrorDescription();

  EXPECT_TRUE(a->BuildEvents().empty());  // its own changes: never

  // B holds N and the root: the lock of both, N's new record, the new child, the deletion, the unlock of N.
  auto eventsB = b->BuildEvents();
  ASSERT_EQ(eventsB.size(), 3u);
  EXPECT_EQ(eventsB[0]->Code(), OXNEvent::NodesLocked);
  TGUIDCollection ids;
  eventsB[0]->Params().GetGUIDCollection("LockedNodes", ids);
  EXPECT_EQ(ids.Count(), 2);
  TVXAnsiStringList descs;
  eventsB[0]->Params().GetStringList("LockedNodesdesc", descs);
  EXPECT_EQ(descs[0], "PC-jan:jan");
  const OXNParams& update = eventsB[1]->Params();
  EXPECT_EQ(eventsB[1]->Code(), OXNEvent::NodesUpdated);
  update.GetGUIDCollection("UpdatedNodes", ids);
  ASSERT_EQ(ids.Count(), 1);
  EXPECT_EQ(*ids.Get(0), n);
  EXPECT_EQ(update.GetInteger("UpdatedNodesCount"), 1);
  TDataPacket records;
  OXN::GetDataPacket(update, "UpdatedNodesData", records);
  EXPECT_EQ(records.NodesCount(), 1);
  update.GetGUIDCollection("AddedNodes", ids);
  EXPECT_EQ(*ids.Get(0), FixtureID(60000));
  update.GetGUIDCollection("DeletedNodes", ids);
  EXPECT_EQ(*ids.Get(0), FixtureID(10002));
  EXPECT_EQ(b->IsLoaded(n), 2);
  EXPECT_EQ(eventsB[2]->Code(), OXNEvent::NodesLocked);
  eventsB[2]->Params().GetGUIDCollection("UnLockedNodes", ids);
  EXPECT_EQ(ids.Count(), 1);  // the changed node; the deleted one's lock went with it

  // C holds the root only: the locks and their end (whatever it holds), the new child and the deletion, not
  // N's record.
  auto eventsC = c->BuildEvents();
  ASSERT_EQ(eventsC.size(), 3u);
  EXPECT_EQ(eventsC[0]->Code(), OXNEvent::NodesLocked);
  EXPECT_FALSE(eventsC[1]->Params().Exists("UpdatedNodes"));
  EXPECT_TRUE(eventsC[1]->Params().Exists("AddedNodes"));
  EXPECT_TRUE(eventsC[1]->Params().Exists("DeletedNodes"));
  eventsC[2]->Params().GetGUIDCollection("UnLockedNodes", ids);
  EXPECT_EQ(ids.Count(), 1);
}

// The faults mended: the clients of another database heard of every change (a new root node of one
// database was announced to the clients of all), and a client told of a lock on a node it does not hold was
// never told of the lock's end (its node cache kept the node locked for good).
TEST_F(ServerTest, ClientsOfAnotherDatabaseHearNothingOfAChange) {
  FServer->CreateDatabase("inna", "");
  auto a = Connection("jan");
  auto elsewhere = Connection("jan");
  ASSERT_EQ(Named(*a, OXNRequest::OpenDatabase, "books")->Code(), 0);
  ASSERT_EQ(Named(*elsewhere, OXNRequest::OpenDatabase, "inna")->Code(), 0);
  TDataPacket packet;
  packet.BeginNode(FixtureID(70000), "nowy-korzen");
  packet.GetCurrentNode()->ClassID = test::kFixtureFolderClassID;
  packet.EndNode();
  ASSERT_EQ(Request(*a, OXNRequest::Update, [&](OXNParams& p) {
              OXN::AddDataPacket(p, "DataPacket", packet);
              p.AddBoolean("Unlock", true);
            })->Code(), 0);
  ASSERT_EQ(Request(*a, OXNRequest::Lock, [&](OXNParams& p) {
              TVIDCollection vids;
              vids.Add(FixtureID(10001), 1);
              p.AddVIDCollection("VIDs", vids);
            })->Code(), 0);
  EXPECT_FALSE(elsewhere->ItemsWaiting());
}

TEST_F(ServerTest, AClientToldOfALockIsToldOfItsEnd) {
  auto a = Connection("jan");
  auto b = Connection("jan");
  ASSERT_EQ(Named(*a, OXNRequest::OpenDatabase, "books")->Code(), 0);
  ASSERT_EQ(Named(*b, OXNRequest::OpenDatabase, "books")->Code(), 0);
  auto ids = [](const TGUID& id) {
    return [id](OXNParams& p) {
      TGUIDCollection collection;
      collection.Add(id);
      p.AddGUIDCollection("IDs", collection);
    };
  };
  ASSERT_EQ(Request(*a, OXNRequest::Lock, [&](OXNParams& p) {
              TVIDCollection vids;
              vids.Add(FixtureID(10001), 1);
              p.AddVIDCollection("VIDs", vids);
            })->Code(), 0);
  ASSERT_EQ(Request(*a, OXNRequest::Unlock, ids(FixtureID(10001)))->Code(), 0);
  auto events = b->BuildEvents();  // B holds nothing
  ASSERT_EQ(events.size(), 2u);
  TGUIDCollection locked, unlocked;
  events[0]->Params().GetGUIDCollection("LockedNodes", locked);
  events[1]->Params().GetGUIDCollection("UnLockedNodes", unlocked);
  EXPECT_EQ(locked.Count(), 1);
  EXPECT_EQ(unlocked.Count(), 1);
}

// The fault mended: the page file of a database created without a path had its name's last dot-part
// replaced by the extension, so "firma.2024" and "firma.2025" were one file.
TEST_F(ServerTest, NamesWithADotNeverShareAFile) {
  FServer->CreateDatabase("firma.2024", "");
  FServer->CreateDatabase("firma.2025", "");
  EXPECT_NE(FServer->DatabasePath("firma.2024"), FServer->DatabasePath("firma.2025"));
  EXPECT_TRUE(std::filesystem::exists(FDir / "data" / "firma.2024.oxn"));
  EXPECT_TRUE(std::filesystem::exists(FDir / "data" / "firma.2025.oxn"));
}

}  // namespace
}  // namespace kv
