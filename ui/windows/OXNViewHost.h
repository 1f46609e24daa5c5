// IOXNViewHost: what the explorer window (TOXNViewForm, windows/OXNViewFrm.h) asks of the program's
// application object: one more window, the close decision, the manual update check, the configuration
// window of the root space and what the status bar shows of the connection, the distributor's links, the
// file version, the data folder and the settings store the window state is kept in. The program's
// application object implements it and hands it to every explorer window; tests give a fake. No Qt.
#pragma once

#include <string>

namespace kv {

class TOXNViewForm;
class TSQLParamsOxnara;
class TAutoComplete;
class IStoragePathSettings;

// The distributor's links of the branding shown in the status bar; an empty second address: one link.
struct TOXNBrandingLinks {
  std::string Url;
  std::string Anchor;
  std::string Url2;
  std::string Anchor2;
};

class IOXNViewHost {
 public:
  virtual ~IOXNViewHost() = default;

  // ---- The windows -----------------------------------------------------------------------------------------
  // Opens one more explorer window ("Nowe okno", a second start of the program).
  virtual void CreateView() = 0;
  // View is being destroyed: told first, before the window lets go of anything.
  virtual void ViewDestroyed(TOXNViewForm& view) = 0;
  // Whether View may close (its close query): true while other explorer windows stay open, else the
  // answer of the database windows.
  virtual bool CanCloseMe(TOXNViewForm& view) = 0;
  // The manual update check started from View ("Sprawdź dostępność aktualizacji").
  virtual void CheckAutoUpdate(TOXNViewForm& view) = 0;

  // ---- The connection ----------------------------------------------------------------------------------------
  // The root space's configuration window (not the VAT-only one).
  virtual void ShowConfigForm() = 0;
  // Whether the root space reports an open database; the configured database and server names.
  virtual bool DatabaseOpened() const = 0;
  virtual std::string DatabaseName() const = 0;
  virtual std::string ServerName() const = 0;
  // The folder of the local database files, ending with a path separator.
  virtual std::string LocalStoragePath() const = 0;
  // The storage-path choice ("Ścieżka do lokalnej bazy danych") reads and writes these.
  virtual IStoragePathSettings& StoragePathSettings() = 0;

  // ---- The program -------------------------------------------------------------------------------------------
  virtual TOXNBrandingLinks BrandingLinks() const = 0;
  // The program's file version ("1.0.0.0").
  virtual std::string FileVersion() const = 0;
  // The organisation the form catalogue is dedicated to; empty when none.
  virtual std::string DedicatedOrganisation() const = 0;
  // The data folder, ending with a path separator: the dock layout "mfdocks.ini" is kept there.
  virtual std::string DataFolder() const = 0;
  // The settings store of the window state ("KVXPForm\..."); the program's is VXLib::SettingsDB().
  virtual TSQLParamsOxnara& SettingsStore() = 0;
  // The auto-complete dictionaries the dictionaries editor edits (nullptr: none, the action does nothing).
  virtual TAutoComplete* AutoComplete() = 0;
};

}  // namespace kv
