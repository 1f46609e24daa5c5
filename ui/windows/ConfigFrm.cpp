/*
 * Builds the configuration node editor as five tab pages whose controls are bound by name to
 * properties of the node in the "Server" node-set context, with BindControls called once every
 * control exists. The application-model combo drives which server, database and login groups are
 * visible, through ApplyModelVisibility, which runs on each model change and again before each
 * show. The password field unseals the stored value when loading and seals the typed text when
 * storing. The connection test reads the current text of the controls rather than the node, so
 * edits not yet stored are what gets tested. DoBeforeShow uses FShowVATOnly to show either the
 * ledger page alone or the server, updates and prints pages.
 */
#include "windows/ConfigFrm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/OXNChoice.h"
#include "workspaces/ConfigClasses.h"
#include "workspaces/SecretStore.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// Every bound control and the Settings lookup use this same context name, so changing it in one
// place alone would separate the controls from the node that Settings returns.
constexpr const char* kServerContext = "Server";
constexpr int kConfigHelpContext = 200;

// Only the context and property names are set here; the control is returned unchanged, so
// creating, binding and adding it to a layout fit in one expression.
template <class TControl>
TControl* Bound(TControl* control, const char* property) {
  control->SetOXNNodeSetName(kServerContext);
  control->SetOXNPropName(property);
  return control;
}

TOXNCheckBox* Check(const char* caption, const char* property) {
  return Bound(new TOXNCheckBox(QString::fromUtf8(caption)), property);
}

TOXNSpinEdit* FontSize(const char* property) {
  TOXNSpinEdit* edit = Bound(new TOXNSpinEdit, property);
  // Font sizes are limited to 1 to 100.
  edit->setRange(1, 100);
  return edit;
}

QGroupBox* FontGroup(const char* caption, const char* nameProperty, const char* sizeProperty) {
  auto* group = new QGroupBox(QString::fromUtf8(caption));
  auto* form = new QFormLayout(group);
  form->addRow("Czcionka", Bound(new TOXNFontComboBox, nameProperty));
  form->addRow("Rozmiar czcionki", FontSize(sizeProperty));
  return group;
}

}  // namespace

// ---- TConfigPasswordEdit ----------------------------------------------------------------------------------

TConfigPasswordEdit::TConfigPasswordEdit(QWidget* parent) : TOXNEdit(parent) {
  setEchoMode(QLineEdit::Password);
  setStyleSheet("lineedit-password-character: 9679");  // "●"
}

void TConfigPasswordEdit::LoadValue() {
  OXNObject* o = Object();
  // With no node, the field is emptied; otherwise the stored value is unsealed before it is shown.
  setText(o != nullptr ? Q(SecretStore::Unseal(o->GetAnsiString(Prop()))) : QString());
}

void TConfigPasswordEdit::StoreValue() { Edit()->SetAnsiString(Prop(), SecretStore::Seal(S(text()))); }

// ---- TConfigForm ------------------------------------------------------------------------------------------

TConfigForm::TConfigForm(TBaseDBTree* dbo, QWidget* owner) : TNodeEdit(dbo, owner, false, false) {
  setWindowTitle("Konfiguracja");
  auto* layout = new QVBoxLayout(ClientArea());
  layout->setContentsMargins(8, 8, 8, 8);
  Pages = new QTabWidget;
  layout->addWidget(Pages);

  // "Serwer i baza danych"
  tsServer = new QWidget;
  auto* server = new QVBoxLayout(tsServer);
  auto* model = new QFormLayout;
  cmbAppModel = Bound(new TOXNComboBox, "AppModel");
  model->addRow("Model programu", cmbAppModel);
  server->addLayout(model);
  grpServer = new QGroupBox(" Serwer ");
  auto* serverForm = new QFormLayout(grpServer);
  txtServerName = Bound(new TOXNEdit, "ServerName");
  cmbCompressionLevel = Bound(new TOXNComboBox, "CompressionLevel");
  serverForm->addRow("Nazwa serwera", txtServerName);
  serverForm->addRow("Poziom kompresji danych", cmbCompressionLevel);
  server->addWidget(grpServer);
  grpDatabase = new QGroupBox(" Baza danych ");
  auto* databaseForm = new QFormLayout(grpDatabase);
  txtDatabaseName = Bound(new TOXNEdit, "DatabaseName");
  databaseForm->addRow("Nazwa bazy danych", txtDatabaseName);
  server->addWidget(grpDatabase);
  grpLogin = new QGroupBox(" Uwierzytelnianie ");
  auto* loginForm = new QFormLayout(grpLogin);
  txtUserName = Bound(new TOXNEdit, "User");
  txtPassword = Bound(new TConfigPasswordEdit, "Password");
  loginForm->addRow("Nazwa użytkownika", txtUserName);
  loginForm->addRow("Hasło", txtPassword);
  btnTestConnection = new QPushButton("Testuj połączenie");
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch();
  buttonRow->addWidget(btnTestConnection);
  loginForm->addRow(buttonRow);
  server->addWidget(grpLogin);
  server->addStretch();
  Pages->addTab(tsServer, "Serwer i baza danych");

  // "Dokumenty"
  tsDocuments = new QWidget;
  auto* documents = new QVBoxLayout(tsDocuments);
  auto* quality = new QFormLayout;
  // Controls that nothing reads directly are bound but not kept as members.
  quality->addRow("Jakość wyświetlania dokumentów", Bound(new TOXNComboBox, "FormsDisplayQuality"));
  documents->addLayout(quality);
  auto* note = new QLabel(
      "Ustawienie dotyczy tylko wyświetlania bardzo złożonych dokumentów (formularzy podatkowych, takich jak "
      "PIT i VAT). Pozostałe dokumenty są zawsze wyświetlane w najwyższej jakości, a wydruk zawsze odbywa się "
      "w najwyższej jakości.");
  note->setTextFormat(Qt::RichText);
  note->setWordWrap(true);
  documents->addWidget(note);
  documents->addStretch();
  Pages->addTab(tsDocuments, "Dokumenty");

  // "Aktualizacje"
  tsUpdates = new QWidget;
  auto* updates = new QVBoxLayout(tsUpdates);
  updates->addWidget(new QLabel("Sprawdź dostępność aktualizacji programu:"));
  updates->addWidget(Bound(new TOXNComboBox, "AutoUpdateMode"));
  updates->addWidget(Check("Pobierz aktualizacje automatycznie w tle", "AutoUpdateAutoDownload"));
  updates->addStretch();
  Pages->addTab(tsUpdates, "Aktualizacje");

  // "Wydruki"
  tsPrints = new QWidget;
  auto* prints = new QVBoxLayout(tsPrints);
  auto* fonts = new QFormLayout;
  fonts->addRow("Domyślna czcionka dla raportów", Bound(new TOXNFontComboBox, "DefaultReportFont"));
  fonts->addRow("Domyślna czcionka dla formularzy", Bound(new TOXNFontComboBox, "DefaultFormFont"));
  prints->addLayout(fonts);
  prints->addWidget(Check("Zastosuj tą czcionkę dla wszystkich formularzy", "ForceFormFont"));
  prints->addStretch();
  Pages->addTab(tsPrints, "Wydruki");

  // "Ewidencje"
  tsLedgers = new QWidget;
  auto* ledgers = new QVBoxLayout(tsLedgers);
  auto* rates = new QGridLayout;
  // Each pair is a caption and the property of its check box; there are ten rates.
  const std::pair<const char*, const char*> vat[] = {{"23%", "SV23"}, {"22%", "SV22"}, {"8%", "SV8"},
                                                     {"7%", "SV7"},   {"6%", "SV6"},   {"5%", "SV5"},
                                                     {"3%", "SV3"},   {"0%", "SV0"},   {"ZW", "SVZW"},
                                                     {"Bez odliczenia (BO)", "SVBO"}};
  int i = 0;
  for (const auto& [caption, property] : vat) {
    // Fills a grid five columns wide: row i / 5, column i % 5, so "23%" to "5%" take row 0 and
    // "3%" to "BO" take row 1; for example "ZW" at i = 8 lands in row 1, column 3.
    rates->addWidget(Check(caption, property), i / 5, i % 5);
    ++i;
  }
  ledgers->addLayout(rates);
  ledgers->addWidget(Check("Pokaż kolumnę \"Inne\"", "PokazKolumne16"));
  ledgers->addWidget(Check("Pokaż kolumnę \"Uwagi\"", "PokazKolumneUwagi"));
  ledgers->addWidget(Check("Pokaż drugą kolumnę KPiR w oknie dokumentu", "PokazDrugaKolumne"));
  ledgers->addWidget(FontGroup(" Lista dokumentów ", "CzcionkaListaDokumentowNazwa", "CzcionkaListaDokumentowRozmiar"));
  ledgers->addWidget(FontGroup(" Okno dokumentów ", "CzcionkaOknoDokumentow", "CzcionkaOknoDokumentowRozmiar"));
  ledgers->addStretch();
  Pages->addTab(tsLedgers, "Ewidencje");

  // Re-applies visibility on every model change, so the groups follow the combo without the window
  // being reopened.
  cmbAppModel->OnValueChanged = [this](QWidget*) { ApplyModelVisibility(); };
  // The window's own help topic in place of the editors' common one.
  if (QAction* help = Action("actHelp")) {
    // Removes every handler this window already has on the action's triggered signal, so pressing
    // help opens only the topic connected below and not a second one as well.
    QObject::disconnect(help, &QAction::triggered, this, nullptr);
    QObject::connect(help, &QAction::triggered, this, [] { UIBridge::ShowHelp(kConfigHelpContext); });
  }
  QObject::connect(btnTestConnection, &QPushButton::clicked, this,
                   [this] { UIBridge::Guarded(this, [this] { TestConnection(); }); });
  resize(520, 520);
  // Runs last, after every control has been created and given its context and property names.
  BindControls();
}

OXNClientSettings* TConfigForm::Settings() const {
  // GetNode is asked only once the context exists; the dynamic_cast gives nullptr if that node is
  // not client settings.
  return FindContext(kServerContext) ? dynamic_cast<OXNClientSettings*>(GetNode(kServerContext)) : nullptr;
}

void TConfigForm::ApplyModelVisibility() {
  const OXNClientSettings* settings = Settings();
  // With no settings node, the visibility is that of amSingleLocal.
  const TConfigVisibility visible = ConfigVisibility(settings ? settings->FAppModel : amSingleLocal);
  grpServer->setVisible(visible.Server);
  grpDatabase->setVisible(visible.Database);
  grpLogin->setVisible(visible.Login);
}

TConfigTestOutcome TConfigForm::TestConnection() {
  const OXNClientSettings* settings = Settings();
  TConfigConnectionInput input;
  input.AppModel = settings ? settings->FAppModel : amSingleLocal;
  input.ServerName = S(txtServerName->text());
  input.DatabaseName = S(txtDatabaseName->text());
  input.User = S(txtUserName->text());
  // The password is taken as typed, unsealed, from the field.
  input.Password = S(txtPassword->text());
  return TestConfigConnection(input, DBOwner());
}

void TConfigForm::DoBeforeShow() {
  // The base preparation runs first, so the groups' visibility follows the model as it stands when
  // the window is shown.
  TNodeEdit::DoBeforeShow();
  ApplyModelVisibility();
  // The "Dokumenty" page is hidden in both modes.
  Pages->setTabVisible(Pages->indexOf(tsDocuments), false);
  // With FShowVATOnly true only "Ewidencje" stays visible; with false, the server, updates and
  // prints pages show and "Ewidencje" is hidden.
  for (QWidget* page : {tsServer, tsUpdates, tsPrints}) Pages->setTabVisible(Pages->indexOf(page), !FShowVATOnly);
  Pages->setTabVisible(Pages->indexOf(tsLedgers), FShowVATOnly);
}

}  // namespace kv
