/*
 * Decides which connection settings the configuration window shows for each application model, and
 * runs its connection test. The test opens a new workspace connection. For the single-database
 * model it then logs in and opens the database, offering to create the database when opening
 * fails. Each step reports in a truly modal box, and the outcome tells which step the test stopped
 * at.
 */
#include "windows/core/ConfigFormCore.h"

#include <memory>

#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "server/ClientConnection.h"
#include "workspaces/ServerSpaces.h"

namespace kv {

// The single-database model shows all three, the multi-database model clears the second flag, and
// the local and multi-server models fall through to the default-constructed value.
TConfigVisibility ConfigVisibility(OXNAppModel model) {
  switch (model) {
    case amSingleServerSingleDatabase:
      return {true, true, true};
    case amSingleServerMultiDatabase:
      return {true, false, true};
    case amSingleLocal:
    case amMultiServer:
      break;
  }
  return {};
}

namespace {

TDialogResult Show(TBaseDBTree* database, const std::string& header, const std::string& text, TInfoPicture picture,
                   TInfoButtons buttons = TInfoButtons::OK) {
  return WSUserInterface().ShowInfo(database, header, text, buttons, picture, true);
}

}  // namespace

TConfigTestOutcome TestConfigConnection(const TConfigConnectionInput& input, TBaseDBTree* database) {
  // Only the two single-server models are tested; others return NotRun without showing anything.
  if (input.AppModel != amSingleServerSingleDatabase && input.AppModel != amSingleServerMultiDatabase)
    return TConfigTestOutcome::NotRun;

  std::unique_ptr<TClientConnection> connection = NewWSConnection();
  try {
    connection->Open(input.ServerName);
  } catch (const std::exception&) {
    Show(database, "Serwer nie dostępny.",
         "Nie można nawiązać połączenia z serwerem " + HtmlEscape(input.ServerName) + ".", ipStop);
    return TConfigTestOutcome::NoServer;
  }

  // With several databases the test opens the connection only: the message says so, and claims nothing
  // about the user, the password or a database.
  if (input.AppModel == amSingleServerMultiDatabase) {
    Show(database, "Połączenie nawiązane.",
         "Nawiązano połączenie ze wskazanym serwerem.<br>Nazwa użytkownika, hasło i bazy danych nie zostały "
         "sprawdzone.",
         ipInformation);
    return TConfigTestOutcome::ServerReached;
  }

  try {
    connection->Login(input.User, input.Password);
  } catch (const OXNException&) {
    Show(nullptr, "Błąd uwierzytelniania.", "Wpisana kombinacja nazwy użytkownika i hasła jest nieprawidłowa.",
         ipStop);
    return TConfigTestOutcome::LoginFailed;
  }

  try {
    connection->OpenDatabase(input.DatabaseName, false, 0);
  } catch (const OXNException&) {
    const TDialogResult answer =
        Show(database, "Zła nazwa bazy danych.",
             "Baza danych o wskazanej nazwie nie istnieje, czy chcesz utworzyć nową bazę danych?", ipStop,
             TInfoButtons::YesNo);
    // Any answer other than Yes ends the test without creating the database.
    if (answer != TDialogResult::drYes) return TConfigTestOutcome::CreationDeclined;
    bool created = false;
    try {
      connection->CreateDatabase(input.DatabaseName, "");
      // Creation counts only when the call returns without throwing and the last response code is
      // 0.
      created = connection->LastResponseCode() == 0;
    } catch (const OXNException&) {
      created = false;
    }
    if (!created) {
      Show(database, "Błąd tworzenia bazy danych.", "Nie udało się utworzyć bazy danych.", ipStop);
      return TConfigTestOutcome::CreationFailed;
    }
    Show(database, "Utworzono bazę danych.", "Utworzono nową bazę danych.", ipInformation);
    return TConfigTestOutcome::DatabaseCreated;
  }

  Show(database, "Połączenie nawiązane.", "Nawiązano połączenie ze wskazanym serwerem i bazą danych.",
       ipInformation);
  return TConfigTestOutcome::DatabaseOpened;
}

}  // namespace kv
