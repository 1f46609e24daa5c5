// TSendDocumentForm ("Wysyłanie deklaracji - e-Deklaracje"): files one filled declaration with the tax
// authority's gateway, signed with a certificate of the user's store or with the authorisation data, and
// fetches its official receipt (UPO). Its rules are efiling/core/SendDocumentRules.h; the gateway calls run
// off the GUI thread and the receipt polling waits through timers, so the window stays responsive while its
// command buttons are disabled, and "Zamknij" reads "Przerwij" and aborts the running call. Opened by the form document window's "e-Deklaracje" and "Pokaż poświadczenie
// odbioru" commands, which the program installs (app/ProgramServices).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ScopedInstall.h"
#include "dbforms/InfoFrm.h"
#include "efiling/core/CertificateSources.h"
#include "efiling/core/CertificateStore.h"
#include "efiling/core/GateService.h"
#include "efiling/core/SendDocumentRules.h"

class QEventLoop;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextBrowser;
class QTextEdit;
class QTimer;

namespace kv {

class OXNFormReportData;
class TOXNDateEdit;
class TVXACCustomEditControl;

// What the window needs of the program: the form's declaration, the user's certificate store (opened once
// a showing, for the list; signing takes the listed certificate), the gateway's address and transport.
struct TSendDocumentServices {
  TDeclarationSourceFactory Declaration = MakeRegisteredDeclarationSource;
  // The certificates of the user's store in its order, and what was left out; none installed: an empty store.
  std::function<TCertificateListing()> OpenCertificateStore;
  std::string GateAddress = kGateProductionEndpoint;
  // A new transport for the gateway calls of one send or receipt fetch; none: libcurl with the default
  // settings (TGateTransportSettings).
  std::function<std::shared_ptr<IGateTransport>()> GateTransport;
  // The time between two receipt requests.
  int ReceiptPollIntervalMs = 2000;
};
[[nodiscard]] TScopedInstall<TSendDocumentServices> InstallSendDocumentServices(TSendDocumentServices services);
const TSendDocumentServices& SendDocumentServices();

// The boxes the window shows; the defaults are the program's boxes, tests answer.
struct TSendDocumentPrompts {
  // The system error box (OK).
  std::function<void(const std::string& text)> Error;
  // The program's message box with OK and the exclamation icon.
  std::function<void(const std::string& header, const std::string& text)> Message;
  // A question with Yes and No under a caption; answers true for Yes.
  std::function<bool(const std::string& caption, const std::string& text)> AskYesNo;
};

class TSendDocumentForm : public OXNForm {
 public:
  TSendDocumentForm(TBaseDBTree* dbo, QWidget* aOwner = nullptr, bool autoFree = true, bool topLevel = true);
  ~TSendDocumentForm() override;

  // The form to file; before the window shows. Makes the form's declaration and prefills the
  // authorisation data unless the signature is required. A form without a declaration raises OXNException.
  void SetReport(OXNFormReportData* report);
  OXNFormReportData* Report() const { return FReport; }
  // Open only to fetch the receipt: the window fetches it once when shown and closes.
  void SetGetUPO(bool value) { FGetUPO = value; }
  bool GetUPO() const { return FGetUPO; }

  TSendDocumentPrompts Prompts;

  // The window's steps (the buttons run them).
  void SendClick();
  void PobierzUPOClick();
  void ShowXMLClick();
  void CancelClick();
  void CertyfikatClick();
  void LoadFields();
  void StoreFields();
  void SetUpControls();
  void ShowInfoText(const std::string& text);
  // PobierzUPO(limit): see PollReceipt; Limit 3 after a signed send, 6 after an unsigned one, 1 otherwise.
  void PobierzUPO(int limit);
  bool Wyslano() const { return FWyslano; }
  bool OdebranoUPO() const { return FOdebranoUPO; }

  // The controls, for the tests and the demo.
  QGroupBox* pnlDokument = nullptr;
  QGroupBox* pnlMetodaAutoryzacji = nullptr;
  QGroupBox* pnlDaneAutoryzujace = nullptr;
  QGroupBox* pnlCertyfikaty = nullptr;
  QGroupBox* pnlWysylka = nullptr;
  QGroupBox* pnlUPO = nullptr;
  QWidget* pnlInfo = nullptr;
  // The panels above stand in FPanels, which scrolls in FScroll when the screen is lower than they are.
  QWidget* FPanels = nullptr;
  QScrollArea* FScroll = nullptr;
  QLineEdit *txtReportID = nullptr, *txtSymbol = nullptr, *txtOpis = nullptr;
  QSpinBox *txtRok = nullptr, *txtMiesiac = nullptr;
  QRadioButton *rbCertyfikat = nullptr, *rbNieCertyfikat = nullptr;
  QLineEdit *txtNIP = nullptr, *txtPESEL = nullptr, *txtImiePierwsze = nullptr, *txtNazwisko = nullptr;
  TOXNDateEdit* txtDataUrodzenia = nullptr;
  QLineEdit* txtKwota = nullptr;
  QLabel* lblKwota = nullptr;
  QListWidget* listCertyfikaty = nullptr;
  QLineEdit *txtDataWysylki = nullptr, *txtStatus = nullptr, *txtIdentyfikator = nullptr;
  QPlainTextEdit* memoOpis = nullptr;
  QLineEdit *txtUPODataOdbioru = nullptr, *txtNazwaPodmiotuPrzyjmujacego = nullptr, *txtDataCzasWplyniecia = nullptr,
            *txtSkrotDokumentu = nullptr, *txtNazwaStrukturyLogicznej = nullptr, *txtStempelCzasu = nullptr,
            *txtSkrotZlozonejStruktury = nullptr, *txtNIP1 = nullptr, *txtNIP2 = nullptr,
            *txtDataWystawienia = nullptr;
  QTextBrowser* txtInfoText = nullptr;
  QPushButton *cmdSend = nullptr, *cmdCancel = nullptr, *cmdPobierzUPO = nullptr, *cmdShowXML = nullptr,
              *cmdSendText = nullptr;
  QPlainTextEdit* memoXml = nullptr;
  QTimer* Timer1 = nullptr;
  IDeclarationSource* Declaration() const { return FDeclaration.get(); }
  // The listed certificates, in list order (kept for the showing: signing takes the chosen one).
  const std::vector<TCertificate>& Certificates() const { return FCertificates; }
  // A gateway call, or the wait between receipt requests, is running: "Zamknij" reads "Przerwij".
  bool CallRunning() const { return FCallRunning; }

 protected:
  void DoBeforeShow() override;
  void DoClosed() override;
  void showEvent(QShowEvent* event) override;
  bool CloseQuery() override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void BuildControls();
  // Runs a handler's step; an error that leaves it is shown (UIBridge::Guarded).
  bool Guarded(const std::function<void()>& step);
  void LoadCertificates();
  // The boxes and the gateway calls of the send rules.
  TSendHooks SendHooks();
  // Runs a gateway call off the GUI thread while "Przerwij" can abort it.
  template <class F>
  auto CallGate(F call) -> decltype(call());
  // "Zamknij" reads "Przerwij" and is enabled while a call or a wait runs.
  void BeginCall();
  void EndCall();
  // "Przerwij": aborts the running gateway call and the wait between receipt requests.
  void AbortCall();
  void CancelButtonClick();
  void SendSignedDocument();
  void SendUnsignedDocument();
  bool RefuseSent();
  void BeginBusy(bool send);
  void EndSend(const std::string& sentText, const std::string& notSentText);
  void EnableCommands();
  TDaneAutoryzujace AuthorisationData() const;
  double Kwota() const;
  // The gateway over a new transport, which AbortCall aborts.
  std::unique_ptr<GateServicePortType> BindGate();
  // Lets the window's messages run for ms milliseconds (0: the pending ones); AbortCall ends the wait.
  void Wait(int ms);
  TReceiptPollingHooks PollingHooks(GateServicePortType& gate);
  void Log(const std::string&) {}

  OXNFormReportData* FReport = nullptr;
  std::unique_ptr<IDeclarationSource> FDeclaration;
  std::unique_ptr<TVXACCustomEditControl> FACNazwisko, FACImie;
  std::vector<TCertificate> FCertificates;
  std::shared_ptr<IGateTransport> FTransport;
  QEventLoop* FWaitLoop = nullptr;
  bool FCallRunning = false;
  bool FWyslano = false;
  bool FOdebranoUPO = false;
  bool FGetUPO = false;
  bool FBusy = false;
  bool FActivated = false;
};

}  // namespace kv
