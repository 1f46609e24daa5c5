// TConfigForm ("Konfiguracja"): the node editor of the client settings (OXNClientSettings) in the
// configuration database, in the node-set context "Server": the application model and the server
// connection, documents, updates, default fonts, the visible VAT rates and ledger columns. Its rules (the
// controls each model shows, the connection test) are windows/core/ConfigFormCore.h. The password is a
// masked field over the sealed property "Password" (workspaces/SecretStore.h): it loads the password
// unsealed into the masked field and stores it sealed, never in the clear. The program's window services
// (windows/WSWindows.h) open it for the root space.
#pragma once

#include <QPushButton>
#include <QTabWidget>

#include "controls/OXNChoice.h"
#include "controls/OXNEdit.h"
#include "dbforms/NodeEditFrm.h"
#include "windows/core/ConfigFormCore.h"

class QGroupBox;
class QLabel;

namespace kv {

class OXNClientSettings;

// A masked edit of a sealed password property: shows "●" for each character, loads the unsealed password
// and stores the sealed one. Qt's password mode refuses copying the text out.
class TConfigPasswordEdit : public TOXNEdit {
 public:
  explicit TConfigPasswordEdit(QWidget* parent = nullptr);
  void LoadValue() override;
  void StoreValue() override;
};

class TConfigForm : public TNodeEdit {
 public:
  TConfigForm(TBaseDBTree* dbo, QWidget* owner);

  // Only the page "Ewidencje" (the VAT rates and ledger columns); otherwise the pages of the server and
  // database, updates and prints.
  void SetShowVATOnly(bool value) { FShowVATOnly = value; }
  bool ShowVATOnly() const { return FShowVATOnly; }

  // The settings node edited (nullptr before the context "Server" exists).
  OXNClientSettings* Settings() const;
  // Shows the server, database and login controls the settings' model calls for.
  void ApplyModelVisibility();
  // The button "Testuj połączenie": tests the values in the controls (ConfigFormCore.h).
  TConfigTestOutcome TestConnection();

  QTabWidget* Pages;
  QWidget* tsServer;
  QWidget* tsDocuments;
  QWidget* tsUpdates;
  QWidget* tsPrints;
  QWidget* tsLedgers;
  QGroupBox* grpServer;
  QGroupBox* grpDatabase;
  QGroupBox* grpLogin;
  TOXNComboBox* cmbAppModel;
  TOXNEdit* txtServerName;
  TOXNComboBox* cmbCompressionLevel;
  TOXNEdit* txtDatabaseName;
  TOXNEdit* txtUserName;
  TConfigPasswordEdit* txtPassword;
  QPushButton* btnTestConnection;

 protected:
  void DoBeforeShow() override;

 private:
  bool FShowVATOnly = false;
};

}  // namespace kv
