// The configuration window's rules: the controls each model shows, and the connection test against a
// server on loopback (a wrong password, a missing database offered for creation, no server).
#include <gtest/gtest.h>

#include "core/Text.h"
#include "server/tests/ServerFixture.h"
#include "windows/core/ConfigFormCore.h"
#include "workspaces/ServerSpaces.h"
#include "workspaces/tests/FakeServices.h"

namespace kv {
namespace {

// Each application model is checked against the server, database and login controls it should
// show. The local and multi-server models show none of them.
TEST(ConfigVisibilityTest, EachModelShowsItsServerControls) {
  struct TCase {
    OXNAppModel Model;
    bool Server, Database, Login;
  };
  const TCase cases[] = {{amSingleLocal, false, false, false},
                         {amSingleServerSingleDatabase, true, true, true},
                         {amSingleServerMultiDatabase, true, false, true},
                         {amMultiServer, false, false, false}};
  for (const TCase& c : cases) {
    const TConfigVisibility v = ConfigVisibility(c.Model);
    EXPECT_EQ(v.Server, c.Server) << c.Model;
    EXPECT_EQ(v.Database, c.Database) << c.Model;
    EXPECT_EQ(v.Login, c.Login) << c.Model;
  }
}

TEST(ConfigVisibilityTest, EscapesMarkup) {
  // All five markup characters are escaped; the single quote becomes a numeric entity.
  EXPECT_EQ(HtmlEscape("<b>a&b</b> \"x\" 'y'"), "&lt;b&gt;a&amp;b&lt;/b&gt; &quot;x&quot; &#39;y&#39;");
}

// Points the global network options at the loopback test server and restores the saved options in
// TearDown, so later tests see the originals.
class ConfigConnectionTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    ServerFixture::SetUp();
    TWSNetworkOptions& net = WSNetworkOptions();
    FSaved = net;
    net.RequestPort = FServer->RequestPort();
    net.EventsPort = FServer->EventsPort();
    // Each connection attempt is bounded at 2000 ms.
    net.OpenTimeoutMs = 2000;
  }
  void TearDown() override {
    WSNetworkOptions() = FSaved;
    ServerFixture::TearDown();
  }

  TConfigTestOutcome Run(OXNAppModel model, const std::string& server, const std::string& database,
                         const std::string& user, const std::string& password) {
    return TestConfigConnection({model, server, database, user, password}, nullptr);
  }

  // Fake services whose UI records every shown message and answers dialogs with the Answer set by
  // each case.
  test::TFakeServicesScope FServices;
  test::TWarningLog FWarnings;
  TWSNetworkOptions FSaved;
};

TEST_F(ConfigConnectionTest, ReportsHowFarTheTestWent) {
  using O = TConfigTestOutcome;
  struct TCase {
    const char* Name;
    OXNAppModel Model;
    std::string Database, User, Password;
    // Answer is what the fake UI replies to any question. Headers lists the headers of the shown
    // messages in order.
    TDialogResult Answer;
    O Outcome;
    std::vector<std::string> Headers;
  };
  const TCase cases[] = {
      {"good", amSingleServerSingleDatabase, "books", "jan", "haslo", TDialogResult::drOK, O::DatabaseOpened,
       {"Połączenie nawiązane."}},
      {"wrong password", amSingleServerSingleDatabase, "books", "jan", "zle-haslo", TDialogResult::drYes,
       O::LoginFailed, {"Błąd uwierzytelniania."}},
      {"missing, declined", amSingleServerSingleDatabase, "nowa", "admin", "tajne", TDialogResult::drNo,
       O::CreationDeclined, {"Zła nazwa bazy danych."}},
      {"missing, created", amSingleServerSingleDatabase, "nowa", "admin", "tajne", TDialogResult::drYes,
       O::DatabaseCreated, {"Zła nazwa bazy danych.", "Utworzono bazę danych."}},
      {"missing, refused", amSingleServerSingleDatabase, "nowa2", "jan", "haslo", TDialogResult::drYes,
       O::CreationFailed, {"Zła nazwa bazy danych.", "Błąd tworzenia bazy danych."}},
      {"several databases", amSingleServerMultiDatabase, "", "jan", "zle-haslo", TDialogResult::drOK,
       O::ServerReached, {"Połączenie nawiązane."}},
      {"local model", amSingleLocal, "books", "jan", "haslo", TDialogResult::drOK, O::NotRun, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Shown is cleared before each case, so its headers are compared alone.
    FServices.UI.Shown.clear();
    FServices.UI.Answer = c.Answer;
    EXPECT_EQ(Run(c.Model, "127.0.0.1", c.Database, c.User, c.Password), c.Outcome);
    EXPECT_EQ(FServices.UI.Headers(), c.Headers);
    // No shown message may contain the password that was typed.
    for (const auto& shown : FServices.UI.Shown) EXPECT_EQ(shown.Message.find(c.Password), std::string::npos);
  }
  // The warnings logged over all cases must contain neither of the two passwords, "zle-haslo" and
  // "tajne".
  for (const std::string& text : FWarnings.Texts()) {
    EXPECT_EQ(text.find("zle-haslo"), std::string::npos) << text;
    EXPECT_EQ(text.find("tajne"), std::string::npos) << text;
  }
}

// With several databases only the server is reached: the message does not claim a database connection.
TEST_F(ConfigConnectionTest, SeveralDatabasesSayWhatWasChecked) {
  // Even empty credentials reach the server in this model; the single message says what was not
  // checked.
  EXPECT_EQ(Run(amSingleServerMultiDatabase, "127.0.0.1", "", "", ""), TConfigTestOutcome::ServerReached);
  ASSERT_EQ(FServices.UI.Shown.size(), 1u);
  EXPECT_EQ(FServices.UI.Shown[0].Message.find("bazą danych"), std::string::npos);
  EXPECT_NE(FServices.UI.Shown[0].Message.find("nie zostały sprawdzone"), std::string::npos);
}

TEST_F(ConfigConnectionTest, NoServerIsReportedWithTheNameEscaped) {
  // With the server gone, nothing listens on the ports, so both models report NoServer.
  FServer.reset();
  EXPECT_EQ(Run(amSingleServerSingleDatabase, "127.0.0.1", "books", "jan", "haslo"), TConfigTestOutcome::NoServer);
  EXPECT_EQ(Run(amSingleServerMultiDatabase, "<b>serwer</b>", "", "", ""), TConfigTestOutcome::NoServer);
  ASSERT_EQ(FServices.UI.Shown.size(), 2u);
  EXPECT_EQ(FServices.UI.Shown[0].Header, "Serwer nie dostępny.");
  EXPECT_EQ(FServices.UI.Shown[0].Message, "Nie można nawiązać połączenia z serwerem 127.0.0.1.");
  EXPECT_EQ(FServices.UI.Shown[0].Picture, ipStop);
  // The second message shows the markup server name escaped.
  EXPECT_EQ(FServices.UI.Shown[1].Message, "Nie można nawiązać połączenia z serwerem &lt;b&gt;serwer&lt;/b&gt;.");
}

}  // namespace
}  // namespace kv
