// The services the program's windows give the layers below them, installed by kvmain for its run once the
// domain is registered: the Qt report painting, the workspaces' message boxes (TWSWindows), the list
// windows (TProgramListWindows: a declaration opens in the form document window), the settings store the
// look-up windows keep their size and lists in (VXLib::SettingsDB()), the form document window's print
// dialog, appendix chooser, properties dialog, sending window and settings (TFormViewServices), the sending
// window's declarations, certificate store and gateway (TSendDocumentServices), and the node editors' payment
// order window.
// RegisterProgramWindowClass is the windowing side's maker of the window classes the
// domain names at its registration (TProgramRegistration's registrar). The program tests start over these.
#pragma once

#include <string>

#include <QString>

#include "core/ScopedInstall.h"
#include "dbforms/NodeEditFrm.h"
#include "documents/FormViewFrm.h"
#include "documents/TextEditFrm.h"
#include "documents/core/PrintSettings.h"
#include "efiling/SendDocumentFrm.h"
#include "pitwizard/core/FormPropertiesRules.h"
#include "reports/drawing/PagePainter.h"
#include "windows/ListWindows.h"
#include "windows/OXNViewFrm.h"
#include "windows/WSWindows.h"

namespace kv {

class TSQLParamsOxnara;

// Makes the window class creatable by its name: the domain names its eight look-up windows
// (CreateLookUpForm, windows/LookUpFrm.h); a name that is no look-up window raises OXNException.
void RegisterProgramWindowClass(const std::string& className);

// The list windows of the program: those of the ui library, a filled form opens in the form document
// window (TFormViewForm::EditForm, auto-freed, owning the form), and a text document in the rich-text
// editor (TTextEditForm::EditText, auto-freed, owning its node set of the parent's children).
class TProgramListWindows : public TListWindows {
 public:
  void EditForm(TBaseDBTree& database, std::unique_ptr<OXNFormReportData> report, const std::string& caption,
                const TGUID& lookUpRoot, bool newForm, bool canSave) override;
  // Returns the window (tests close it); nullptr when the ID names no text document.
  TTextEditForm* OpenText(TBaseDBTree& database, const TGUID& parentID, const TGUID& textID, bool canSave);
  void EditText(TBaseDBTree& database, const TGUID& parentID, const TGUID& textID, bool canSave) override {
    OpenText(database, parentID, textID, canSave);
  }
};

// The form document window's services as the program gives them: Print shows the print dialog
// (TPrintForm) over a form printout (OXNFormReport) of the form, its header and footer hidden, with the
// window's defaults applied while the dialog loads its properties, truly modal, and answers Printed;
// ChooseAppendix shows the appendix chooser (TNewAppendixForm) truly modal and answers its choice;
// Properties shows the form properties dialog (TOXNFormPropertiesForm) semi-modally, auto-freed, with the
// pages FormFilingKind allows; Settings is the settings store given; Send shows the sending window
// (TSendDocumentForm) on the form, truly modal (getUPO: it fetches the receipt at once), and answers whether
// it ended with OK; a form whose declaration cannot be made gets an error box and false. CanSend: the form
// can be filed (XMLBuilderAvailable). PITCreator opens the PIT wizard on the declaration's answer set.
// MakeReceipt stays empty: the window makes the receipt itself.
TFormViewServices ProgramFormViewServices(TSQLParamsOxnara* settings);
// Whether the form can be filed (XMLBuilderAvailable: its builder class is registered and is no attachment's;
// the program's builders registered on first use) and whether it files with a qualified signature.
pit::TFormFilingKind FormFilingKind(OXNFormReportData& form);
// The sending window's services as the program gives them: the declarations of the registered XML builders;
// the user's certificate store, the PKCS#12 files ("*.p12", "*.pfx") of the folder "certyfikaty" in the
// program's data folder, each opened with a password asked in a password box (AskSecret) and wiped after
// use, then the certificates of the tokens of the program's PKCS#11 module (ProgramPkcs11Module), their PIN
// asked the same way at signing and wiped after the login, with a line for each file or source left out;
// the gateway's production address over libcurl, its server always verified, with the deadlines and the
// reply cap of the settings (ProgramGateTransportSettings).
TSendDocumentServices ProgramSendDocumentServices();

// Asks for a secret (a certificate file's password, a token's PIN) in a password box under the caption and
// label; false when the user cancels. The answer is the typed text in UTF-8 (TakeSecret).
bool AskSecret(const QString& caption, const QString& label, std::string& answer);
// Moves the typed text into the answer as UTF-8 and wipes the text and the UTF-8 copy made on the way; an
// earlier answer is wiped first.
void TakeSecret(QString& typed, std::string& answer);

// The settings store's keys (VXLib::SettingsDB) of the gateway's transport: the seconds to connect, the
// seconds of a whole call, the largest reply in bytes; a missing value, or 0 or less, is the default of
// TGateTransportSettings (30 s, 120 s, 4 MiB).
inline constexpr const char* kGateConnectTimeoutSetting = "SendDocumentForm\\GateConnectTimeout";
inline constexpr const char* kGateTimeoutSetting = "SendDocumentForm\\GateTimeout";
inline constexpr const char* kGateMaxReplySetting = "SendDocumentForm\\GateMaxReplySize";
// The gateway's transport settings of the settings store, read at each send and receipt fetch.
TGateTransportSettings ProgramGateTransportSettings(TSQLParamsOxnara& settings);

// The settings store's key (VXLib::SettingsDB) of the PKCS#11 module whose tokens hold signing
// certificates: a path to the module's library.
inline constexpr const char* kPkcs11ModuleSetting = "SendDocumentForm\\PKCS11Module";
// The module of that setting, read at each call; when the setting is empty, the system's p11-kit proxy
// (TPkcs11Source::DefaultModulePath), itself empty when p11-kit's proxy is not installed.
std::string ProgramPkcs11Module();
// The node editors' payment order services: the program's catalogue (FormReports()), and the transfer
// form opens in a form document window with no database, as a new form the window owns and cannot save.
TPaymentOrderServices ProgramPaymentOrderServices();
// The options of the print dialog a form's defaults set: the shading box enabled as the form allows,
// calculations and background enabled and as given, the scale "100%" and the given value, the alignment
// lists enabled, and for a form drawn from its PDF the resolution and colour-mode lists.
void ApplyFormPrintDefaults(const TFormPrintDefaults& defaults, TPrintOptions& options);

// The installs for the program's run. REQUIRES: a QApplication and a data folder whose settings store opens
// (VXLib::SettingsDB; start-up opens it first with TOXNApp::OpenSettingsStore, which shows why it cannot);
// VXLib::FreeSettingsDB only after this object is gone.
class TProgramServices {
 public:
  TProgramServices();
  TProgramServices(const TProgramServices&) = delete;
  TProgramServices& operator=(const TProgramServices&) = delete;

 private:
  TQtReportPainting FPainting;
  TWSWindows FWSWindows;
  TScopedInstall<IWSUserInterface*> FWSWindowsInstall;
  TProgramListWindows FListWindows;
  TScopedInstall<IListWindows*> FListWindowsInstall;
  TScopedInstall<TSQLParamsOxnara*> FLookUpSettings;
  TScopedInstall<TFormViewServices> FFormViewServices;
  TScopedInstall<TPaymentOrderServices> FPaymentOrderServices;
  TScopedInstall<TSendDocumentServices> FSendDocumentServices;
  // The explorer's "Kreator PIT" and the forms workspaces' operation 2001 open the wizard.
  TScopedInstall<TPITCreatorLauncher> FPITCreator;
};

}  // namespace kv
