// The program's window services (ProgramServices.h).
#include "app/ProgramServices.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

#include "app/core/DBApp.h"
#include "bridge/QtBridge.h"

#include "catalogue/FormReports.h"
#include "documents/FormView.h"
#include "documents/NewAppendixFrm.h"
#include "documents/PrintFrm.h"
#include "efiling/core/CertificateSources.h"
#include "efiling/core/FormXML.h"
#include "efiling/core/FormXMLFields.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/Pkcs11Source.h"
#include "efiling/core/XMLBuilder.h"
#include "filled/FormReportData.h"
#include "nodesets/NodeSet.h"
#include "pitwizard/OXNFormPropertiesFrm.h"
#include "pitwizard/PITCreatorFrm.h"
#include "reports/model/ArchiveNodes.h"
#include "reports/model/FormReport.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSettings.h"
#include "vx/VXLibSystem.h"
#include "windows/LookUpFrm.h"

namespace kv {

// Every program window class is registered as a look-up form class.
void RegisterProgramWindowClass(const std::string& className) { RegisterLookUpFormClass(className); }

void TProgramListWindows::EditForm(TBaseDBTree& database, std::unique_ptr<OXNFormReportData> report,
                                   const std::string& caption, const TGUID& lookUpRoot, bool newForm,
                                   bool canSave) {
  // A null report opens nothing and leaves nothing to free.
  if (!report) return;
  // The window owns the form from here on (FreeReport), also when it fails while showing it.
  TFormViewForm::EditForm(&database, report.release(), caption, &lookUpRoot, newForm, true, canSave);
}

TTextEditForm* TProgramListWindows::OpenText(TBaseDBTree& database, const TGUID& parentID, const TGUID& textID,
                                             bool canSave) {
  // The set holds the children of parentID; the unique_ptr frees it on the early return.
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(&database, parentID);
  OXNTextNode* text = nullptr;
  // An empty textID means a new text. Otherwise the id must name a text node among the children,
  // or no window opens.
  if (!textID.IsEmpty()) {
    text = dynamic_cast<OXNTextNode*>(set->GetIfExists(textID));
    if (!text) return nullptr;
  }
  // The editor gets the set and a new-text flag equal to an empty textID.
  return TTextEditForm::EditText(&database, text, set.release(), textID.IsEmpty(), true, canSave);
}

void ApplyFormPrintDefaults(const TFormPrintDefaults& defaults, TPrintOptions& options) {
  // Shading can only be printed when it is allowed: with ShadingEnabled false and Shading true,
  // PrintGrays is false.
  options.PrintGraysEnabled = defaults.ShadingEnabled;
  options.PrintGrays = defaults.ShadingEnabled && defaults.Shading;
  options.PrintTextEnabled = true;
  options.PrintText = defaults.PrintCalculations;
  options.PrintBackgroundEnabled = true;
  options.PrintBackground = defaults.PrintBackground;
  options.ScaleEnabled = true;
  // The scale choice is always sc100; only ScaleValue follows the defaults.
  options.Scale = TScaleChoice::sc100;
  options.ScaleValue = defaults.Scale;
  options.AlignEnabled = true;
  // DPI and colour mode are set only for forms from PDF; otherwise the dialog keeps its own
  // values.
  if (defaults.FromPdf) {
    options.DPIEnabled = true;
    options.DPIText = std::to_string(defaults.Dpi);
    options.SplashEnabled = true;
    options.SplashIndex = defaults.ColourMode;
  }
}

TFormViewServices ProgramFormViewServices(TSQLParamsOxnara* settings) {
  TFormViewServices services;
  services.Settings = settings;
  services.Print = [](TFormViewForm& window, OXNFormReportData& form, TOXNFormView& view,
                      const TFormPrintDefaults& defaults) {
    // The dialog, the report and the lambda holding view by reference all live on this stack only
    // for the modal showing.
    TPrintForm dialog(window.DBOwner(), &window, false, false);
    OXNFormReport report(&dialog.Preview(), "", defaults.Title, defaults.Title, "", "");
    report.SetReport(&form);
    dialog.SetHeaderFooterVisible(false);
    // The preview shows the page images the view keeps for the printout.
    dialog.SetPageImageHandler([&view](int index, const std::vector<uint8_t>& image, bool isBitmap, double width,
                                       double height, bool printing, QImage& bitmap, QImage& bitmap32) {
      view.Bitmaps().GetPreviewBitmap(index, image, isBitmap, width, height, printing, bitmap, bitmap32);
    });
    dialog.SetReport(&report);
    // The options are set between BeginPropsLoading and EndPropsLoading, not one by one.
    dialog.BeginPropsLoading();
    ApplyFormPrintDefaults(defaults, dialog.Options());
    dialog.EndPropsLoading();
    dialog.ShowModal(true);
    return dialog.Printed();
  };
  services.ChooseAppendix = [](TFormViewForm& window, OXNFormReportData& form) {
    return TNewAppendixForm::CreateNewForm(window.DBOwner(), form)->SelectedForm();
  };
  services.Properties = [](TFormViewForm& window, OXNFormReportData& form) {
    // Shown with ShowModal(false), so the call returns without waiting for the dialog.
    auto* dialog = new pit::TOXNFormPropertiesForm(window.DBOwner(), &window, true, false);
    dialog->SetReport(&form, FormFilingKind(form));
    dialog->ShowModal(false);
  };
  services.Send = [](TFormViewForm& window, OXNFormReportData& form, bool getUPO) {
    TSendDocumentForm sending(window.DBOwner(), &window, false, false);
    // If the form cannot be loaded into the sending window, the error text is HTML-escaped into a
    // message, and false comes back without showing the window.
    try {
      sending.SetReport(&form);
    } catch (const std::exception& e) {
      ShowInfo(window.DBOwner(), &window, "e-Deklaracje", UIBridge::HtmlEscape(e.what()), {btOK}, pctStop, true);
      return false;
    }
    sending.SetGetUPO(getUPO);
    // Only a modal result of 1 counts as sent.
    return sending.ShowModal(true) == 1;
  };
  services.CanSend = [](OXNFormReportData& form) { return XMLBuilderAvailable(form); };
  // The documentation files the local update manifest lists, by their descriptions there.
  services.DocumentDescription = [](const std::string& fileName) -> std::optional<std::string> {
    // No application object or no manifest entry gives no description.
    const auto* app = dynamic_cast<const TOXNApp*>(OXNApp());
    std::optional<TAUItem> entry = app ? app->LocalUpdateFile().FileInfo(fileName) : std::nullopt;
    if (!entry) return std::nullopt;
    return entry->Description;
  };
  // "Kreator PIT" of a declaration the wizard made: the wizard on its answer set, owned by the window.
  services.PITCreator = [](TFormViewForm& window, OXNFormReportData& form) {
    // Without a database the wizard is not opened.
    if (window.DBOwner() != nullptr) pit::OpenPITCreator(&window, nullptr, window.DBOwner(), form.CreatorID());
  };
  return services;
}

std::string ProgramPkcs11Module() {
  std::string path = VXLib::SettingsDB().GetString(kPkcs11ModuleSetting);
  // An empty setting falls back to the module's default path.
  return path.empty() ? TPkcs11Source::DefaultModulePath() : path;
}

// The old answer is wiped before it is overwritten. Then the UTF-8 copy and the typed QString are
// zero-filled, so the secret stays only in answer.
void TakeSecret(QString& typed, std::string& answer) {
  QByteArray utf8 = typed.toUtf8();
  WipeSecret(answer);
  answer.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  utf8.fill('\0');
  typed.fill(QChar(0));
}

bool AskSecret(const QString& caption, const QString& label, std::string& answer) {
  bool ok = false;
  // Password echo mode; ok is false when the dialog is cancelled.
  QString text = QInputDialog::getText(QApplication::activeWindow(), caption, label, QLineEdit::Password, QString(), &ok);
  // The answer is replaced even on cancel, so callers must check the return value.
  TakeSecret(text, answer);
  return ok;
}

TGateTransportSettings ProgramGateTransportSettings(TSQLParamsOxnara& settings) {
  TGateTransportSettings transport;
  // Each value is read with its default and narrowed to long for the transport.
  transport.ConnectTimeoutSeconds = static_cast<long>(
      settings.GetInteger(kGateConnectTimeoutSetting, TGateTransportSettings::kDefaultConnectTimeoutSeconds));
  transport.TimeoutSeconds =
      static_cast<long>(settings.GetInteger(kGateTimeoutSetting, TGateTransportSettings::kDefaultTimeoutSeconds));
  transport.MaxReplyBytes = settings.GetInteger(kGateMaxReplySetting, TGateTransportSettings::kDefaultMaxReplyBytes);
  return transport;
}

TSendDocumentServices ProgramSendDocumentServices() {
  TSendDocumentServices services;
  services.Declaration = MakeRegisteredDeclarationSource;
  // The "certyfikaty" folder in the documents folder is used; each file asks its own password,
  // showing the file's name.
  auto files = std::make_shared<TPkcs12FolderSource>(
      VXLib::AppDocumentsFolder() + "certyfikaty", [](const std::filesystem::path& file, std::string& password) {
        return AskSecret("Hasło certyfikatu",
                         QString("Hasło do pliku certyfikatu %1:").arg(QString::fromStdString(file.filename().string())),
                         password);
      });
  TPkcs11Source::TPinPrompt pin = [](const std::string& token, std::string& answer) {
    return AskSecret("Kod PIN tokenu", QString("Kod PIN tokenu %1:").arg(QString::fromStdString(token)), answer);
  };
  // The PKCS#12 files of the user's certificate folder, then the tokens of the PKCS#11 module of the
  // settings, read at each opening so a changed setting counts at once; what was left out comes along.
  services.OpenCertificateStore = [files, pin] {
    TCertificateSources sources;
    sources.Add(files);
    // A new PKCS#11 source is made at each opening, with the module path read again.
    sources.Add(std::make_shared<TPkcs11Source>(ProgramPkcs11Module(), pin));
    return sources.List();
  };
  services.GateAddress = kGateProductionEndpoint;
  services.GateTransport = []() -> std::shared_ptr<IGateTransport> {
    // A new transport is made at each request, reading the timeouts and reply limit from the
    // settings.
    return std::make_shared<TCurlGateTransport>(ProgramGateTransportSettings(VXLib::SettingsDB()));
  };
  return services;
}

pit::TFormFilingKind FormFilingKind(OXNFormReportData& form) {
  // The builders are registered before any lookup, so the availability check below can find them.
  RegisterXMLBuilders();
  if (!XMLBuilderAvailable(form)) return pit::TFormFilingKind::None;
  try {
    TFormXMLFields fields(form);
    // The builder is made from the form's fields; its signature rule picks QualifiedSign or
    // Available.
    return FindXMLBuilderClass(form)->Create(fields)->QualifiedSignRequired() ? pit::TFormFilingKind::QualifiedSign
                                                        : pit::TFormFilingKind::Available;
  } catch (const std::exception&) {
    // A builder that cannot be made for this form says nothing of the signature: both pages stay.
    return pit::TFormFilingKind::Available;
  }
}

TPaymentOrderServices ProgramPaymentOrderServices() {
  return {FormReports(), [](std::unique_ptr<OXNFormReportData> form, const std::string& caption) {
            // A null form is ignored. Otherwise it opens as a new, unsaveable form with no
            // database and no look-up root.
            if (form) TFormViewForm::EditForm(nullptr, form.release(), caption, nullptr, true, true, false);
          }};
}

// Each install result is kept in its own member for this object's life.
TProgramServices::TProgramServices()
    : FPainting(InstallQtReportPainting()),
      FWSWindowsInstall(InstallWSUserInterface(&FWSWindows)),
      FListWindowsInstall(InstallListWindows(&FListWindows)),
      FLookUpSettings(InstallLookUpSettingsStore(&VXLib::SettingsDB())),
      FFormViewServices(InstallFormViewServices(ProgramFormViewServices(&VXLib::SettingsDB()))),
      FPaymentOrderServices(TNodeEdit::InstallPaymentOrderServices(ProgramPaymentOrderServices())),
      FSendDocumentServices(InstallSendDocumentServices(ProgramSendDocumentServices())),
      FPITCreator(InstallPITCreator([](QWidget& owner, TUdzialowiec* taxpayer, TBaseDBTree* database) {
        // The wizard opens with the chosen taxpayer and creator ID 0, and only when a database is
        // given.
        if (database != nullptr) pit::OpenPITCreator(&owner, taxpayer, database, 0);
      })) {}

}  // namespace kv
