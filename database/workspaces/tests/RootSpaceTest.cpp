// The root space: the configuration database and its settings, the local master database, the
// configuration window's aftermath, the definitions database and the sealed passwords.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/OXNClassInfo.h"
#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "workspaces/DataStartup.h"
#include "workspaces/RootSpace.h"
#include "workspaces/SecretStore.h"
#include "workspaces/tests/WorkSpaceFixture.h"

namespace kv::test {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which is
// why the sealed-password test asserts the configuration bytes are non-empty before searching
// them.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Owns the root space under test and counts the master-database open and close callbacks, so the
// tests can check how many times each fired.
class RootSpaceTest : public WorkSpaceFixture {
 protected:
  // The root space is destroyed before the base fixture's teardown runs, so its closing still
  // finds the fake application and data folder in place.
  void TearDown() override {
    FRoot.reset();
    WorkSpaceFixture::TearDown();
  }
  // A root space made, opened and given to the fake application.
  TWSClientRootSpace& StartRoot() {
    // The previous root space is destroyed first, firing its closed callback, before a new one
    // opens the same data files. Calling StartRoot twice in a row is therefore a restart.
    FRoot.reset();
    FRoot = std::make_unique<TWSClientRootSpace>();
    // The fake application is given the root before Open, so anything reached during opening
    // through the application sees this root.
    App().Root = FRoot.get();
    // Installed before Open. FOpened and FClosed then count every master database opened or closed
    // by this root.
    FRoot->SetOnDatabaseOpened([this] { ++FOpened; });
    FRoot->SetOnDatabaseClosed([this] { ++FClosed; });
    FRoot->Open();
    return *FRoot;
  }
  // What the user changes in the configuration window, saved as the window saves it.
  void OnConfig(std::function<void(OXNClientSettings&)> change) {
    // The fake UI calls this handler when ShowConfigForm shows the window. The edit goes through a
    // node set on the settings ID and is committed with ApplyUpdates, rather than being written
    // straight into the settings object passed in. The bool argument is ignored.
    UI().OnConfigForm = [change](TBaseDBTree& tree, OXNClientSettings& settings, bool) {
      TNodeSet set(&tree);
      auto* edited = static_cast<OXNClientSettings*>(set.BeginEdit(settings.ID()));
      change(*edited);
      set.ApplyUpdates(true);
    };
  }
  std::unique_ptr<TWSClientRootSpace> FRoot;
  int FOpened = 0;
  int FClosed = 0;
};

// The configuration file ldb.oxn appears at Open. The local master file LocalDB.oxn appears only
// at OpenMasterDB, as the check further down confirms.
TEST_F(RootSpaceTest, AFirstStartCreatesTheConfigurationAndTheLocalDatabaseAndASecondOpensBothUnchanged) {
  TWSClientRootSpace& root = StartRoot();
  ASSERT_TRUE(std::filesystem::exists(DataFile("ldb.oxn")));
  TServerDBTree& ldb = *root.LocalDB();
  // In the default single-local model, the root's tree is the configuration database itself.
  EXPECT_EQ(root.Tree(), &ldb);
  EXPECT_TRUE(dynamic_cast<OXNCServers*>(ldb.GetNode("Servers", false, false)));
  EXPECT_TRUE(dynamic_cast<OXNCLocalDatabases*>(ldb.GetNode("LocalDatabases", false, false)));
  EXPECT_TRUE(dynamic_cast<OXNCDatabases*>(ldb.GetNode("Databases", false, false)));
  // The defaults a new configuration is given; a change to any default fails here.
  const OXNClientSettings& s = *root.SettingsNode();
  EXPECT_EQ(s.Key(), "Settings");
  EXPECT_TRUE(s.FSV23 && s.FSV8 && s.FSV5);
  EXPECT_FALSE(s.FSV22 || s.FSV7 || s.FSV3 || s.FSV6);
  EXPECT_TRUE(s.FSV0 && s.FSVZW && s.FSVBO);
  EXPECT_EQ(s.FDefaultReportFont, "Tahoma");
  EXPECT_EQ(s.FCzcionkaListaDokumentowNazwa, "Tahoma");
  EXPECT_EQ(s.FCzcionkaListaDokumentowRozmiar, 8);
  EXPECT_EQ(s.FCzcionkaOknoDokumentowRozmiar, 8);
  EXPECT_EQ(root.FormsQuality(), TFormsDisplayQuality::dqHigh);
  EXPECT_EQ(root.AppModel(), amSingleLocal);
  EXPECT_FALSE(root.DatabaseOpened());
  EXPECT_FALSE(std::filesystem::exists(DataFile("LocalDB.oxn")));

  // Opening the master database creates LocalDB.oxn, opens one master workspace, fires the opened
  // callback once and shows no message.
  root.OpenMasterDB(&TMasterSpace::StaticSpaceClass());
  ASSERT_TRUE(root.DatabaseOpened());
  EXPECT_TRUE(std::filesystem::exists(DataFile("LocalDB.oxn")));
  ASSERT_NE(root.MasterSpace(), nullptr);
  EXPECT_TRUE(root.MasterSpace()->Opened());
  EXPECT_EQ(root.MasterDB()->WorkSpacesCount(), 1);
  EXPECT_EQ(FOpened, 1);
  EXPECT_TRUE(UI().Shown.empty());
  const TGUID settingsID = s.ID();
  // Remembered so the second start can prove it added no roots; a fresh configuration has four.
  const size_t roots = ldb.Roots().Count();
  EXPECT_EQ(roots, 4u);

  // Destroying the root closes the master database and fires the closed callback exactly once.
  FRoot.reset();
  EXPECT_EQ(FClosed, 1);
  TWSClientRootSpace& second = StartRoot();
  // The same settings ID after a restart shows the settings node was read back from ldb.oxn, not
  // created anew.
  EXPECT_EQ(second.SettingsNode()->ID(), settingsID);
  EXPECT_EQ(second.LocalDB()->Roots().Count(), roots);
  second.OpenMasterDB(&TMasterSpace::StaticSpaceClass());
  EXPECT_TRUE(second.DatabaseOpened());
  EXPECT_TRUE(UI().Shown.empty());
}

// Pins each configuration class to its class ID; renumbering any of these classes fails this loop.
TEST_F(RootSpaceTest, TheDataSideStartsTheServerTheConfigurationAndTheMasterDatabaseAndStartsAgainUnchanged) {
  const struct {
    const OXNClass& Class;
    int32_t ID;
  } classes[] = {{OXNCServers::StaticClass(), 100},        {OXNCServer::StaticClass(), 101},
                 {OXNCDatabases::StaticClass(), 102},      {OXNCDatabase::StaticClass(), 103},
                 {OXNCLocalDatabases::StaticClass(), 104}, {OXNCLocalDatabase::StaticClass(), 105},
                 {OXNClientSettings::StaticClass(), 1001}};
  for (const auto& c : classes) {
    const OXNClassInfo* info = GetOXNClassInfos().FindClassInfo(c.Class);
    ASSERT_NE(info, nullptr) << c.ID;
    EXPECT_EQ(info->ClassID(), c.ID);
  }
  TGUID settingsID;
  {
    // The first startup lives in its own scope, so it is destroyed before the second startup opens
    // the same three files.
    TDataStartup start(&TMasterSpace::StaticSpaceClass());
    EXPECT_TRUE(std::filesystem::exists(DataFile("moxn.oxn")));
    EXPECT_TRUE(std::filesystem::exists(DataFile("ldb.oxn")));
    EXPECT_TRUE(std::filesystem::exists(DataFile("LocalDB.oxn")));
    EXPECT_TRUE(start.RootSpace().DatabaseOpened());
    settingsID = start.RootSpace().SettingsNode()->ID();
  }
  TDataStartup again(&TMasterSpace::StaticSpaceClass());
  EXPECT_EQ(again.RootSpace().SettingsNode()->ID(), settingsID);
  EXPECT_EQ(again.RootSpace().LocalDB()->Roots().Count(), 4u);
  EXPECT_TRUE(again.RootSpace().DatabaseOpened());
  EXPECT_TRUE(UI().Shown.empty());
}

// A LocalDB.oxn of 4096 'x' bytes is no valid database. Opening the master fails: exactly one
// message is shown, and the opened callback never fires.
TEST_F(RootSpaceTest, AFailureToOpenTheLocalDatabaseIsShownAndLeavesNoMasterDatabase) {
  std::ofstream(DataFile("LocalDB.oxn"), std::ios::binary) << std::string(4096, 'x');
  TWSClientRootSpace& root = StartRoot();
  root.OpenMasterDB(&TMasterSpace::StaticSpaceClass());
  EXPECT_FALSE(root.DatabaseOpened());
  EXPECT_EQ(FOpened, 0);
  ASSERT_EQ(UI().Shown.size(), 1u);
  EXPECT_EQ(UI().Shown[0].Header, "Nie można otworzyć lokalnej bazy danych");
  EXPECT_EQ(UI().Shown[0].Message, "Wystąpił błąd podczas otwierania lokalnej bazy danych, sprawdź ustawienia programu.");
  EXPECT_EQ(UI().Shown[0].Picture, ipExclamation);

  // A configuration database that cannot be opened fails the opening itself.
  FRoot.reset();
  // A damaged configuration file, unlike a damaged master file, makes Open itself throw
  // OXNException instead of showing a message. This root is made without StartRoot, so it has no
  // callbacks and is not given to the application.
  std::filesystem::remove(DataFile("ldb.oxn"));
  std::ofstream(DataFile("ldb.oxn"), std::ios::binary) << std::string(4096, 'x');
  FRoot = std::make_unique<TWSClientRootSpace>();
  EXPECT_THROW(FRoot->Open(), OXNException);
}

// Each row gives the model in force, the settings before and after the window, and whether a
// database is open; DecideConfigChange must return the expected decision.
TEST(ConfigDecisionTest, TheConfigurationWindowsDecisionTable) {
  const TConfigSnapshot base{amSingleLocal, "serwer", "ksiegi", "jan", "haslo", crlNone};
  // Copies the base snapshot and changes one field, so each variant differs from base in exactly
  // that field.
  auto with = [&](auto change) {
    TConfigSnapshot s = base;
    change(s);
    return s;
  };
  const auto model = with([](TConfigSnapshot& s) { s.AppModel = amMultiServer; });
  const auto server = with([](TConfigSnapshot& s) { s.ServerName = "inny"; });
  const auto database = with([](TConfigSnapshot& s) { s.DatabaseName = "inna"; });
  const auto user = with([](TConfigSnapshot& s) { s.User = "anna"; });
  const auto password = with([](TConfigSnapshot& s) { s.Password = "nowe"; });
  const auto compression = with([](TConfigSnapshot& s) { s.CompressionLevel = crlFast; });
  // Moves a snapshot into another model so before and after differ only in the field under test.
  // Example: in(amMultiServer, base) is base with AppModel set to amMultiServer.
  auto in = [](OXNAppModel m, TConfigSnapshot s) {
    s.AppModel = m;
    return s;
  };
  using D = TConfigDecision;
  const struct {
    OXNAppModel InForce;
    TConfigSnapshot Before, After;
    bool Open;
    D Expected;
  } cases[] = {
      {amSingleLocal, base, model, true, D::Reopen},
      {amSingleLocal, base, base, true, D::Nothing},
      {amSingleLocal, base, server, true, D::Nothing},
      {amSingleLocal, base, compression, true, D::ApplyCompression},
      {amSingleLocal, base, base, false, D::Reopen},
      {amSingleLocal, base, compression, false, D::Reopen},
      {amSingleServerSingleDatabase, in(amSingleServerSingleDatabase, base), in(amSingleServerSingleDatabase, server), true, D::Reopen},
      {amSingleServerSingleDatabase, in(amSingleServerSingleDatabase, base), in(amSingleServerSingleDatabase, database), true, D::Reopen},
      {amSingleServerSingleDatabase, in(amSingleServerSingleDatabase, base), in(amSingleServerSingleDatabase, user), true, D::Reopen},
      {amSingleServerSingleDatabase, in(amSingleServerSingleDatabase, base), in(amSingleServerSingleDatabase, password), true, D::Reopen},
      {amSingleServerSingleDatabase, in(amSingleServerSingleDatabase, base), in(amSingleServerSingleDatabase, compression), true, D::ApplyCompression},
      {amSingleServerMultiDatabase, in(amSingleServerMultiDatabase, base), in(amSingleServerMultiDatabase, server), true, D::Reopen},
      {amSingleServerMultiDatabase, in(amSingleServerMultiDatabase, base), in(amSingleServerMultiDatabase, user), true, D::Reopen},
      {amSingleServerMultiDatabase, in(amSingleServerMultiDatabase, base), in(amSingleServerMultiDatabase, password), true, D::Reopen},
      {amSingleServerMultiDatabase, in(amSingleServerMultiDatabase, base), in(amSingleServerMultiDatabase, database), true, D::Nothing},
      {amMultiServer, in(amMultiServer, base), in(amMultiServer, server), true, D::Nothing},
      {amMultiServer, in(amMultiServer, base), in(amMultiServer, compression), true, D::ApplyCompression},
      {amMultiServer, in(amMultiServer, base), in(amSingleLocal, base), true, D::Reopen},
  };
  // The row number is streamed into the failure message to identify which case failed.
  int row = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(DecideConfigChange(c.InForce, c.Before, c.After, c.Open), c.Expected) << "row " << row;
    ++row;
  }
}

TEST_F(RootSpaceTest, TheConfigurationWindowReopensOnlyWhenWhereTheDataLivesChanged) {
  TWSClientRootSpace& root = StartRoot();
  root.OpenMasterDB(&TMasterSpace::StaticSpaceClass());
  TBaseDBTree* master = root.MasterDB();

  // Only the compression level: applied, nothing reopened.
  OnConfig([](OXNClientSettings& s) { s.SetFieldValue("CompressionLevel", Variant(uint16_t(crlFast))); });
  root.ShowConfigForm(false);
  EXPECT_EQ(UI().ConfigFormsShown, 1);
  EXPECT_EQ(root.CompressionLevel(), crlFast);
  EXPECT_EQ(root.MasterDB(), master);
  EXPECT_EQ(FOpened, 1);
  EXPECT_EQ(App().CloseAllDBFormsCalls, 0);

  // Another model while a window refuses to close: the message, and the database stays open.
  OnConfig([](OXNClientSettings& s) { s.SetFieldValue("AppModel", Variant(uint16_t(amMultiServer))); });
  App().WindowsClose = false;
  root.ShowConfigForm(false);
  ASSERT_EQ(UI().ErrorBoxes.size(), 1u);
  EXPECT_EQ(UI().ErrorBoxes[0],
            "Nie można przełączyć źródła danych: Nie można przełączyć źródła danych, zmiana nastąpi po ponownym "
            "uruchomieniu programu.");
  EXPECT_EQ(root.MasterDB(), master);
  EXPECT_EQ(root.AppModel(), amSingleLocal);
  EXPECT_EQ(App().CloseAllDBFormsCalls, 0);

  // Windows that close: the database is closed and the new model opened.
  App().WindowsClose = true;
  // With no handler the window changes nothing, but the settings still hold amMultiServer from the
  // previous edit. That difference from the model in force makes this call reopen.
  UI().OnConfigForm = nullptr;  // the model stays changed in the settings
  root.ShowConfigForm(true);
  EXPECT_EQ(App().CloseAllDBFormsCalls, 1);
  EXPECT_EQ(root.AppModel(), amMultiServer);
  // After the switch to multi-server there is no master workspace and the master database is the
  // configuration database. One close and a second open were counted.
  EXPECT_EQ(root.MasterDB(), root.LocalDB());
  EXPECT_EQ(root.MasterSpace(), nullptr);
  EXPECT_EQ(FClosed, 1);
  EXPECT_EQ(FOpened, 2);
}

TEST_F(RootSpaceTest, TheDefinitionsDatabaseIsNoneWhileMissingAndOpensOnALaterCall) {
  TWSClientRootSpace& root = StartRoot();
  EXPECT_EQ(root.GetDefsDatabase(), nullptr);
  EXPECT_EQ(App().GetDefsDatabase(), nullptr);
  // The definitions database is looked up at program/cdb/defs.db under the test folder. While that
  // file is missing, the root and the application both return null.
  const std::string file = (FDir / "program" / "cdb" / "defs.db").string();
  EXPECT_FALSE(std::filesystem::exists(file));
  { TSQLiteDatabase make(file); make.Exec("CREATE TABLE us (ID INTEGER)"); }
  TSQLiteDatabase* defs = root.GetDefsDatabase();
  ASSERT_NE(defs, nullptr);
  // A later call returns the same handle, so the database is opened once and then kept.
  EXPECT_EQ(root.GetDefsDatabase(), defs);
  // Writes fail because the definitions database is opened read-only.
  EXPECT_THROW(defs->Exec("INSERT INTO us VALUES (1)"), ESQLError);  // read-only
  root.CloseDefsDatabase();
}

TEST_F(RootSpaceTest, TheServerPasswordIsKeptSealedInTheConfiguration) {
  const std::string password = "Tajne-Hasło-123";
  {
    TWSClientRootSpace& root = StartRoot();
    OnConfig([&](OXNClientSettings& s) {
      s.SetPlainPassword(password);
      s.SetFieldValue("User", Variant(std::string("jan")));
    });
    root.ShowConfigForm(false);
    EXPECT_EQ(root.Password(), password);
    EXPECT_EQ(root.UserName(), "jan");
    // The settings node holds the password only in sealed form; Password() returns it unsealed.
    EXPECT_TRUE(SecretStore::IsSealed(root.SettingsNode()->FPassword));
    root.SetLastAutoUpdate(46000.5);
    EXPECT_EQ(root.GetLastAutoUpdate(), 46000.5);
  }
  // Closing the root writes ldb.oxn. Only the ASCII prefix of the password is searched, so the
  // match does not depend on how the non-ASCII letter is encoded.
  FRoot.reset();
  const std::string bytes = FileBytes(DataFile("ldb.oxn"));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.find("Tajne-Has"), std::string::npos);
  struct stat st {};
  // The key file beside the configuration must be readable and writable by its owner only (mode
  // 0600).
  ASSERT_EQ(::stat(DataFile("ldb.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The next start reads it back.
  EXPECT_EQ(StartRoot().Password(), password);
  EXPECT_EQ(StartRoot().GetLastAutoUpdate(), 46000.5);
  // A password an older configuration kept in the clear reads as it is; a sealed text of another key opens
  // to nothing.
  EXPECT_EQ(SecretStore::Unseal("stare"), "stare");
  const std::string sealed = SecretStore::Seal("x");
  std::filesystem::remove(DataFile("ldb.key"));
  EXPECT_EQ(SecretStore::Unseal(sealed), "");
}

// A key file cut short (a crash while it was written, other damage) made every later Seal fail: it is
// reported and replaced by a new key; what was sealed under it reads as the empty password, reported too.
TEST_F(RootSpaceTest, ADamagedKeyFileIsReportedAndReplaced) {
  // A valid key file is 32 bytes. The cases cover empty, truncated, one byte short and longer than
  // that.
  const std::string keyFile = DataFile("ldb.key");
  std::vector<std::string> warnings;
  TScopedInstall<TWarningHandler> capture = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  const struct {
    const char* Name;
    size_t Size;
  } cases[] = {{"empty", 0}, {"cut short", 10}, {"one byte short", 31}, {"too long", 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Sealing first ensures a valid key exists at the start of each case, including after the
    // previous case replaced it.
    const std::string sealed = SecretStore::Seal("haslo");
    ASSERT_EQ(SecretStore::Unseal(sealed), "haslo");
    // resize_file truncates the key, or pads it with zero bytes in the 40-byte case.
    std::filesystem::resize_file(keyFile, c.Size);
    warnings.clear();
    // Unsealing under the damaged key yields the empty password and two warnings. The first names
    // the file and its size, for example "10 B"; the second concerns the password.
    EXPECT_EQ(SecretStore::Unseal(sealed), "");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("ldb.key"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find(std::to_string(c.Size) + " B"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("hasło"), std::string::npos) << warnings[1];
    struct stat st {};
    ASSERT_EQ(::stat(keyFile.c_str(), &st), 0);
    // The replaced key is 32 bytes again and keeps mode 0600.
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The new key seals and opens without a word; the next damage is found at a Seal as well.
    warnings.clear();
    // With a valid key there is no warning. After the next damage, Seal itself finds and replaces
    // the key with one warning, and the text sealed then opens normally.
    EXPECT_EQ(SecretStore::Unseal(SecretStore::Seal("nowe")), "nowe");
    std::filesystem::resize_file(keyFile, c.Size);
    EXPECT_EQ(SecretStore::Unseal(SecretStore::Seal("po")), "po");
    EXPECT_EQ(warnings.size(), 1u);
  }
  // The folder keeps only the key file: no temporary file is left behind.
  size_t files = 0;
  // Counts entries whose name starts with "ldb.key"; rfind at position 0 is a prefix test.
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(keyFile).parent_path()))
    files += e.path().filename().string().rfind("ldb.key", 0) == 0;
  EXPECT_EQ(files, 1u);
}

// A crash after the temporary file was written and before it was renamed leaves the old key in place; the
// stray temporary file changes nothing.
TEST_F(RootSpaceTest, AStrayTemporaryKeyFileLeavesTheKeyInPlace) {
  const std::string keyFile = DataFile("ldb.key");
  const std::string sealed = SecretStore::Seal("haslo");
  const std::string key = FileBytes(keyFile);
  ASSERT_EQ(key.size(), 32u);
  {
    // A stray file named like a temporary key, holding 32 bytes, which is a valid key length.
    std::ofstream stray(keyFile + ".Ab12Cd", std::ios::binary);
    stray << std::string(32, 'z');
  }
  std::vector<std::string> warnings;
  TScopedInstall<TWarningHandler> capture = InstallWarningHandler([&](const std::string& w) { warnings.push_back(w); });
  EXPECT_EQ(SecretStore::Unseal(sealed), "haslo");
  EXPECT_EQ(SecretStore::Unseal(SecretStore::Seal("drugie")), "drugie");
  // The key file is unchanged and no warning was raised, so the stray file was neither read nor
  // used to replace the key.
  EXPECT_EQ(FileBytes(keyFile), key);
  EXPECT_TRUE(warnings.empty());
  // Without a key file a new one is made whole, even beside the stray file.
  std::filesystem::remove(keyFile);
  EXPECT_EQ(SecretStore::Unseal(SecretStore::Seal("trzecie")), "trzecie");
  EXPECT_EQ(FileBytes(keyFile).size(), 32u);
  EXPECT_NE(FileBytes(keyFile), key);
}

}  // namespace
}  // namespace kv::test
