// The configuration window: the controls each model shows, the pages, the masked password kept sealed,
// the window services' ShowConfigForm saving through the window's own node set, and the connection test
// run from the window's button (the server side of the test is in windows/core/tests).
#include <gtest/gtest.h>

#include <QApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "engine/Engine.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLibSystem.h"
#include "windows/ConfigFrm.h"
#include "windows/WSWindows.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/SecretStore.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/FakeServices.h"

namespace kv {
namespace {

// A loopback port nothing listens on.
uint16_t UnusedPort() {
  // Binding with the port left at zero lets the system pick a free loopback port, and getsockname
  // reads back the one it chose. Closing the socket before returning leaves that port with no
  // listener, so a connection attempt to it is refused.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Each test gets its own engine scope, its own temporary folder standing in for the data folder,
// and a configuration database that holds one client-settings node for a single server and a
// single database, with a sealed password.
class ConfigFrmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEngine = std::make_unique<TEngineScope>();
    // The folder name carries the process id and the test's name, so different tests and parallel
    // runs never share a folder. The remove_all that follows clears anything left by an earlier
    // run.
    FDir = std::filesystem::temp_directory_path() /
           ("kv-config-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir);
    FDataFolder = VXLib::InstallFolderOverride(VXLib::TFolderKind::DataFolder, FDir.string() + "/");
    FConfig = std::make_unique<TServerDBTree>(FDir.string());
    FConfig->OpenLocalDatabase((FDir / "ldb.oxn").string());
    // The settings node is made in a short-lived node set, and ApplyUpdates writes it to the
    // database. FSettingsID is the only handle the tests keep, so every later read goes through
    // the database.
    TNodeSet set(FConfig.get());
    auto* settings = static_cast<OXNClientSettings*>(
        TNode::Create(OXNClientSettings::StaticClass(), set, nullptr, "Settings", nullptr));
    settings->FAppModel = amSingleServerSingleDatabase;
    settings->FServerName = "127.0.0.1";
    settings->FDatabaseName = "books";
    settings->FUser = "jan";
    settings->SetPlainPassword("haslo");
    FSettingsID = settings->ID();
    set.ApplyUpdates(true);
  }

  // The order matters. Deferred deletes are flushed first, so closed windows are destroyed while
  // the database they edit is still open. The database is closed before the folder override is
  // undone and the folder removed. The engine goes last, so its leak report covers everything the
  // test made.
  void TearDown() override {
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FConfig.reset();
    FDataFolder.Reset();
    std::filesystem::remove_all(FDir);
    FEngine.reset();
    EXPECT_EQ(EngineLeakReport(), "");
  }

  // The settings as a fresh read of the configuration database holds them.
  std::string Stored(const std::string& property) {
    // This reads through FConfig rather than through any window's node set, so it shows only what
    // has been saved, not edits still pending in a form.
    return FConfig->GetNode(FSettingsID, false, false)->GetAsAnsiString(property, 4);
  }

  // A window editing the settings, shown.
  std::unique_ptr<TConfigForm> Open(bool vatOnly = false) {
    auto form = std::make_unique<TConfigForm>(FConfig.get(), nullptr);
    form->SetShowVATOnly(vatOnly);
    form->AddNode("Server", FSettingsID, false, nullptr);
    form->BeginEdit();
    form->Show();
    QApplication::processEvents();
    return form;
  }
  // Forcing the close and cancelling the pending updates before close() lets a window that still
  // holds edits close without saving them.
  static void Close(TConfigForm& form) {
    form.SetForceClose(true);
    form.CancelUpdates(true);
    form.close();
  }

  std::unique_ptr<TEngineScope> FEngine;
  std::filesystem::path FDir;
  TScopedInstall<std::string> FDataFolder;
  std::unique_ptr<TServerDBTree> FConfig;
  TGUID FSettingsID;
};

// The combo index is set straight to the model's value, so this relies on the combo's rows
// following the model order. Each row says which groups show for that model. For example, the
// multi-database model shows the server and login groups but hides the database group.
TEST_F(ConfigFrmTest, TheModelComboShowsItsControls) {
  std::unique_ptr<TConfigForm> form = Open();
  struct TCase {
    OXNAppModel Model;
    bool Server, Database, Login;
  };
  const TCase cases[] = {{amSingleLocal, false, false, false},
                         {amSingleServerMultiDatabase, true, false, true},
                         {amMultiServer, false, false, false},
                         {amSingleServerSingleDatabase, true, true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Model));
    form->cmbAppModel->setCurrentIndex(c.Model);
    QApplication::processEvents();
    EXPECT_EQ(form->Settings()->FAppModel, c.Model);
    EXPECT_EQ(form->grpServer->isVisible(), c.Server);
    EXPECT_EQ(form->txtServerName->isVisible(), c.Server);
    EXPECT_EQ(form->grpDatabase->isVisible(), c.Database);
    EXPECT_EQ(form->grpLogin->isVisible(), c.Login);
    EXPECT_EQ(form->btnTestConnection->isVisible(), c.Login);
  }
  // By now the loop has left the single-server, single-database model selected. The server page
  // shows, but the documents and ledgers pages do not. The VAT-only window below is the reverse:
  // of these pages, only ledgers shows.
  EXPECT_TRUE(form->Pages->isTabVisible(form->Pages->indexOf(form->tsServer)));
  EXPECT_FALSE(form->Pages->isTabVisible(form->Pages->indexOf(form->tsDocuments)));
  EXPECT_FALSE(form->Pages->isTabVisible(form->Pages->indexOf(form->tsLedgers)));
  Close(*form);

  std::unique_ptr<TConfigForm> vat = Open(true);
  for (QWidget* page : {vat->tsServer, vat->tsDocuments, vat->tsUpdates, vat->tsPrints})
    EXPECT_FALSE(vat->Pages->isTabVisible(vat->Pages->indexOf(page)));
  EXPECT_TRUE(vat->Pages->isTabVisible(vat->Pages->indexOf(vat->tsLedgers)));
  Close(*vat);
}

// The password is sealed from the start, because SetUp stored it through SetPlainPassword. The
// line edit holds the plain text, but its echo mode keeps the text off the display.
TEST_F(ConfigFrmTest, ThePasswordIsMaskedAndStoredSealed) {
  EXPECT_TRUE(SecretStore::IsSealed(Stored("Password")));
  std::unique_ptr<TConfigForm> form = Open();
  EXPECT_EQ(form->txtPassword->echoMode(), QLineEdit::Password);
  EXPECT_EQ(form->txtPassword->text(), "haslo");
  EXPECT_EQ(form->txtPassword->displayText().indexOf("haslo"), -1);
  form->txtPassword->setText("nowe-haslo");
  // Saving must seal the new text again. The raw stored value must not contain it, and unsealing
  // must give it back exactly.
  EXPECT_TRUE(form->Save(true));
  const std::string stored = Stored("Password");
  EXPECT_TRUE(SecretStore::IsSealed(stored));
  EXPECT_EQ(stored.find("nowe-haslo"), std::string::npos);
  EXPECT_EQ(SecretStore::Unseal(stored), "nowe-haslo");
  Close(*form);
}

TEST_F(ConfigFrmTest, ShowConfigFormSavesWhatTheUserSavedAndNothingElse) {
  TWSWindows windows;
  std::function<void(TConfigForm&)> user;
  // ShowConfigForm shows the window modally, and the hook acts as the user while it is open. The
  // hook captures `user` by reference, so each reassignment below changes what the next call does.
  auto hook = OXNForm::InstallModalHook([&](OXNForm& form) {
    if (auto* config = dynamic_cast<TConfigForm*>(&form)) user(*config);
  });
  auto* settings = static_cast<OXNClientSettings*>(FConfig->GetNode(FSettingsID, false, false));

  // Closed without saving: the node set's changes are cancelled and the node is not left locked.
  user = [](TConfigForm& form) { form.txtServerName->setText("inny-serwer"); };
  // The first script edits the server name but never saves. When the window closes, the stored
  // name is unchanged and the node's lock has been released.
  windows.ShowConfigForm(*FConfig, *settings, false);
  EXPECT_EQ(Stored("ServerName"), "127.0.0.1");
  EXPECT_FALSE(FConfig->IsLocked(FSettingsID));

  user = [](TConfigForm& form) {
    form.txtServerName->setText("serwer.biuro");
    form.txtPassword->setText("tajne");
    form.SaveAndClose();
  };
  windows.ShowConfigForm(*FConfig, *settings, false);
  EXPECT_EQ(Stored("ServerName"), "serwer.biuro");
  EXPECT_EQ(SecretStore::Unseal(Stored("Password")), "tajne");
  // The lock is released after a save as well as after a cancel.
  EXPECT_FALSE(FConfig->IsLocked(FSettingsID));
}

TEST_F(ConfigFrmTest, TheTestButtonReportsNoServerAndStoresNothing) {
  // The fake services record each message box in services.UI.Shown instead of showing it.
  test::TFakeServicesScope services;
  TWSNetworkOptions& net = WSNetworkOptions();
  const TWSNetworkOptions saved = net;
  // Both ports point at a port with no listener, so the connection fails at once.
  net.RequestPort = net.EventsPort = UnusedPort();
  std::unique_ptr<TConfigForm> form = Open();
  form->btnTestConnection->click();
  // The options are restored right after the click, before any ASSERT. An early return from a
  // failed assertion therefore cannot leave the changed ports to later tests.
  net = saved;
  ASSERT_EQ(services.UI.Shown.size(), 1u);
  EXPECT_EQ(services.UI.Shown[0].Header, "Serwer nie dostępny.");
  EXPECT_EQ(services.UI.Shown[0].Message, "Nie można nawiązać połączenia z serwerem 127.0.0.1.");
  // A failed connection test leaves the form unmodified, so nothing would be saved.
  EXPECT_FALSE(form->Modified());
  Close(*form);

  // A model without a server: the button does nothing.
  std::unique_ptr<TConfigForm> local = Open();
  local->cmbAppModel->setCurrentIndex(amSingleLocal);
  // After switching to a model without a server, TestConnection reports NotRun and no second
  // message is recorded.
  EXPECT_EQ(local->TestConnection(), TConfigTestOutcome::NotRun);
  EXPECT_EQ(services.UI.Shown.size(), 1u);
  Close(*local);
}

}  // namespace
}  // namespace kv
