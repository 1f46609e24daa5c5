// The rules of the configuration window ("Konfiguracja", windows/ConfigFrm.h) that need no display: which
// server, database and login controls each application model shows, and the connection test the window's
// "Testuj połączenie" button runs on the values typed into its controls. The test talks to the server
// through a client connection with the workspaces' network options (workspaces/ServerSpaces.h) and reports
// through the installed message window (workspaces/Services.h); it stores nothing and never shows or
// reports the password. Names typed by the user are escaped in the messages, which are rich text.
#pragma once

#include <string>

#include "workspaces/Services.h"

namespace kv {

class TBaseDBTree;

// The server controls of the window each model shows.
struct TConfigVisibility {
  bool Server = false;    // group " Serwer ", server name, compression level
  bool Database = false;  // group " Baza danych ", database name
  bool Login = false;     // group " Uwierzytelnianie ", user name, password, the test button
};
TConfigVisibility ConfigVisibility(OXNAppModel model);

// What the connection test works on: the values in the window's controls.
struct TConfigConnectionInput {
  OXNAppModel AppModel = amSingleLocal;
  std::string ServerName;
  std::string DatabaseName;
  std::string User;
  std::string Password;
};

// How far the test went.
enum class TConfigTestOutcome {
  NotRun,            // the model has no server to test
  NoServer,          // no connection to the server
  ServerReached,     // several databases: the server answered its greeting; nothing else was checked
  LoginFailed,       // the server refused the user name and password
  DatabaseOpened,    // logged in and the database opened
  CreationDeclined,  // the database is missing and the user declined to create it
  DatabaseCreated,   // the database was missing and has been created
  CreationFailed     // the database was missing and could not be created
};

// Runs the test and shows its result (truly modal message windows bound to Database, the login failure
// bound to none). OXN exceptions of the login, the database and its creation are reported; other
// exceptions of the login propagate. The connection is closed on every path.
TConfigTestOutcome TestConfigConnection(const TConfigConnectionInput& input, TBaseDBTree* database);

}  // namespace kv
