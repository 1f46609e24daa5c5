// The sending window headless against the fake gateway on loopback: the panels by method, the buttons
// while a send runs (the window answering meanwhile), "Przerwij" aborting a send and a receipt fetch, the
// certificate messages, the certificate chosen by its hash from the one listing of the showing, the files
// left out of it, the checks of the authorisation data, the result, the receipt polling over scripted
// statuses, the receipt-only opening, the refused resend, a long status text shown cut and a missing
// schema named with its folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/QtBridge.h"
#include "efiling/SendDocumentFrm.h"
#include "efiling/core/CertificateSources.h"
#include "efiling/core/HandWrittenBuilders.h"
#include "efiling/core/XMLBuilder.h"
#include "efiling/core/tests/AuthoredSchemas.h"
#include "efiling/core/tests/FakeGateway.h"
#include "efiling/core/tests/SendFixture.h"
#include "filled/FormStoredValues.h"
#include "ui/tests/LaptopScreen.h"
#include "windows/core/HelpTopics.h"

namespace kv {
namespace {

using test::TFakeGateway;
using test::TScriptedReply;
using testing::TFixtureDeclaration;

// The two test certificates are made once per process and returned by reference, so every test and
// every Open compares the same DER bytes when looking for a certificate in the signed document.
const std::vector<TCertificate>& Certificates() {
  static const std::vector<TCertificate> certificates = testing::MakeCertificates({"Jan Kowalski", "Anna Nowak"});
  return certificates;
}

// Each test gets a fresh 2012 declaration form, sets the fields below and then calls Open. The
// lambdas installed there read these fields through this pointer, so changes to Store, Answer,
// OpenStore or the gateway made after Open still affect later calls of the services and prompts.
class SendDocumentFrmTest : public ::testing::Test {
 protected:
  // The form is for 2012, so the unsigned tests expect the income amount to be asked for 2011.
  void SetUp() override { Form = testing::MakeDeclarationForm(2012); }

  // The gateway with its script; the window's calls go to it over plain HTTP on loopback.
  void StartGateway(std::vector<TScriptedReply> script) { Gateway = std::make_unique<TFakeGateway>(std::move(script)); }

  // A window on the form with the services of the fixture, its boxes recorded.
  std::unique_ptr<TSendDocumentForm> Open(bool show = true) {
    // The services are built afresh on each Open, so they reflect the fixture's current gateway,
    // store and flags.
    TSendDocumentServices services;
    // With RealDeclaration set, no Declaration service is given here and the Declaration pointer
    // stays null for that test.
    if (!RealDeclaration)
      services.Declaration = [this](OXNFormReportData&) -> std::unique_ptr<IDeclarationSource> {
        auto made = std::make_unique<TFixtureDeclaration>();
        made->Required = Required;
        made->Mode = Mode;
        made->FailWith = FailWith;
        // Keeps a pointer to the last declaration the window asked for. Ownership passes to the
        // window side through the returned unique_ptr, so tests use the pointer only while that
        // window is alive, to read back its mode and data or set FailWith.
        Declaration = made.get();
        return made;
      };
    // Counts every listing of the store, so a test can check that its passwords are asked once per
    // showing. OpenStore, when set, takes the place of the fixed Store vector.
    services.OpenCertificateStore = [this] {
      ++StoreOpenings;
      return OpenStore ? OpenStore() : TCertificateListing{Store, {}};
    };
    services.GateAddress = Gateway ? Gateway->Url() : "http://127.0.0.1:9/";
    // A new curl transport for each call. Its 10 second timeout is above the 8 second delay
    // scripted in the abort test, so only Przerwij can end that send within the test's 4 second
    // bound.
    services.GateTransport = [] {
      TGateTransportSettings settings;
      settings.TimeoutSeconds = 10;
      return std::make_shared<TCurlGateTransport>(settings);
    };
    // Polling every 20 ms keeps the five receipt requests of the unsigned test short. The
    // receipt-abort test reinstalls the services with a 20 second interval.
    services.ReceiptPollIntervalMs = 20;
    // The earlier install is released before the new one is made, since Open runs several times in
    // the case-loop tests.
    Installed.Reset();
    Installed = InstallSendDocumentServices(services);
    auto window = std::make_unique<TSendDocumentForm>(nullptr, nullptr, false, true);
    // The prompts are replaced by recorders, so no box blocks the headless run. Errors are kept
    // whole; messages and questions are kept as header, colon, space and text, which is the shape
    // the tests compare against.
    window->Prompts.Error = [this](const std::string& text) { Errors.push_back(text); };
    window->Prompts.Message = [this](const std::string& header, const std::string& text) {
      Messages.push_back(header + ": " + text);
    };
    window->Prompts.AskYesNo = [this](const std::string& caption, const std::string& text) {
      Questions.push_back(caption + ": " + text);
      // Every yes/no question gets the current value of Answer, read at the moment it is asked.
      return Answer;
    };
    // Only an unsent form takes the fixture's Mode. A sent form keeps its own method, which the
    // panel test expects to stay locked.
    if (!Form->Sent()) Form->QualifiedSignMode = Mode;  // a builder's chosen method is the form's
    window->SetReport(Form.get());
    // Open(false) leaves the showing to the test, as the receipt-only test does through ShowModal.
    if (show) window->Show();
    return window;
  }

  // Without a gateway the result is an empty list, so a test may ask for the requests either way.
  std::vector<test::TRecordedRequest> Requests() { return Gateway ? Gateway->Requests() : std::vector<test::TRecordedRequest>{}; }
  // The info panel's text is converted to UTF-8 so it can be compared with the Polish literals.
  static std::string Info(TSendDocumentForm& window) { return window.txtInfoText->toPlainText().toStdString(); }

  std::unique_ptr<OXNFormReportData> Form;
  std::unique_ptr<TFakeGateway> Gateway;
  // Kept in the fixture so the services stay installed until the test ends or Open replaces them.
  TScopedInstall<TSendDocumentServices> Installed;
  std::vector<TCertificate> Store = Certificates();
  std::function<TCertificateListing()> OpenStore;  // set: the store, in place of Store
  int StoreOpenings = 0;
  TFixtureDeclaration* Declaration = nullptr;
  // Required makes the declaration demand a signature. Mode is the method passed to the
  // declaration and to an unsent form, true meaning a signature. Answer is the reply to every
  // yes/no question.
  bool Required = false, Mode = true, Answer = true;
  bool RealDeclaration = false;  // the form's registered builder in place of the fixture declaration
  // When not empty, the fixture declaration fails its own data check with this text.
  std::string FailWith;
  std::vector<std::string> Errors, Messages, Questions;
};

// Each case checks how the method maps to the panels: a signature shows the certificate panel and
// checks rbCertyfikat. The radios are disabled when a signature is required or when the form was
// already sent.
TEST_F(SendDocumentFrmTest, PanelsFollowTheAuthorisationMethod) {
  struct TCase {
    const char* name;
    bool required, mode, sent;
    bool certificates, radiosEnabled;
    const char* caption;
  };
  const std::vector<TCase> cases = {
      {"signature required", true, false, false, true, false, "Podpisz i wyślij"},
      {"signature chosen", false, true, false, true, true, "Podpisz i wyślij"},
      {"authorisation data", false, false, false, false, true, "Wyślij"},
      {"a sent form keeps its method, locked", false, true, true, false, false, "Wyślij"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh form, because the case marks it sent and Open writes Mode only into
    // an unsent form.
    Form = testing::MakeDeclarationForm(2012);
    Form->SetSent(c.sent);
    Required = c.required;
    Mode = c.mode;
    auto window = Open();
    EXPECT_EQ(window->pnlCertyfikaty->isVisibleTo(window.get()), c.certificates);
    EXPECT_EQ(window->pnlDaneAutoryzujace->isVisibleTo(window.get()), !c.certificates);
    EXPECT_EQ(window->rbCertyfikat->isChecked(), c.certificates);
    EXPECT_EQ(window->rbCertyfikat->isEnabled(), c.radiosEnabled);
    EXPECT_EQ(window->rbNieCertyfikat->isEnabled(), c.radiosEnabled);
    EXPECT_EQ(window->cmdSend->isEnabled(), !c.sent);
    // A sent form's send command is disabled, so its caption is not checked.
    if (!c.sent) {
      EXPECT_EQ(window->cmdSend->text().toStdString(), c.caption);
    }
    // The panels stack without gaps below the method's panel, the status and receipt panels after them.
    QWidget* shown = c.certificates ? static_cast<QWidget*>(window->pnlCertyfikaty) : window->pnlDaneAutoryzujace;
    // bottom() is the panel's last pixel row, so bottom()+1 is the row just below it. For example,
    // a panel at y 0 with height 50 has bottom 49, and the next panel must start at 50, with no
    // gap and no overlap.
    EXPECT_EQ(shown->y(), window->pnlMetodaAutoryzacji->geometry().bottom() + 1);
    EXPECT_EQ(window->pnlWysylka->y(), shown->geometry().bottom() + 1);
    EXPECT_EQ(window->pnlUPO->y(), window->pnlWysylka->geometry().bottom() + 1);
    // Clicking the other radio must swap both panels and pass the method on to the declaration.
    // For example, clicking rbNieCertyfikat must leave the declaration's QualifiedSignMode false.
    if (c.radiosEnabled) {
      (c.certificates ? window->rbNieCertyfikat : window->rbCertyfikat)->click();
      EXPECT_EQ(window->pnlCertyfikaty->isVisibleTo(window.get()), !c.certificates);
      EXPECT_EQ(window->pnlDaneAutoryzujace->isVisibleTo(window.get()), c.certificates);
      EXPECT_EQ(Declaration->QualifiedSignMode(), !c.certificates);
    }
    window->close();
  }
}

// F1 in the window opens the help page on sending a declaration.
TEST_F(SendDocumentFrmTest, F1OpensTheSendingHelpPage) {
  std::vector<int> help;
  // The help handler records the context it is asked for instead of opening a page. The returned
  // object is kept so the handler stays installed for the whole test.
  auto installed = UIBridge::InstallHelpHandler([&help](int context) { help.push_back(context); });
  auto window = Open();
  // The window is activated and pending events are processed before the key is sent, so the F1
  // press goes to the shown window.
  window->activateWindow();
  QApplication::processEvents();
  QTest::keyClick(window->cmdSend, Qt::Key_F1);
  ASSERT_EQ(help, std::vector<int>{kHelpSending});
  // The recorded context must map to the sending help page's file.
  EXPECT_EQ(HelpPageFile(help[0]), "help/wysylanie.html");
  window->close();
}

// On a laptop's screen the window fits with its frame, inside the work area, its panels scrolling above the
// buttons; the certificate list is as wide as its panel and its entries (name, validity, issuer) show.
TEST_F(SendDocumentFrmTest, TheWindowFitsALaptopScreenAndTheCertificateEntriesShowWhole) {
  Mode = true;
  auto window = Open();
  QApplication::processEvents();
  EXPECT_TRUE(kv::testing::FitsLaptopScreen(*window));
  const QRect area = window->screen()->availableGeometry();
  // frameGeometry includes the window manager's frame, so the whole window, not only its client
  // area, must lie inside the screen's work area.
  EXPECT_TRUE(area.contains(window->frameGeometry())) << window->y() << " " << window->height();
  // The panels show from the top: the form's data whole.
  EXPECT_TRUE((QRegion(window->pnlDokument->rect()) - window->pnlDokument->visibleRegion()).isEmpty());
  // Shrinking the window to 500 pixels high makes the panels scroll. Both buttons must still lie
  // wholly inside the window.
  window->resize(window->width(), 500);
  QApplication::processEvents();
  for (QPushButton* b : {window->cmdSend, window->cmdCancel})
    EXPECT_TRUE(window->rect().contains(QRect(b->mapTo(window.get(), QPoint()), b->size()))) << "below the window";
  QListWidget* list = window->listCertyfikaty;
  ASSERT_GT(list->count(), 0);
  // The list may be at most 40 pixels narrower than its panel.
  EXPECT_GE(list->width(), window->pnlCertyfikaty->width() - 40);
  for (int i = 0; i < list->count(); ++i) {
    // Each entry's text width, measured in the list's own font, must fit the viewport, so no entry
    // is clipped.
    const int text = list->fontMetrics().horizontalAdvance(list->item(i)->text());
    EXPECT_LE(text, list->viewport()->width()) << list->item(i)->text().toStdString();
  }
  window->close();
}

TEST_F(SendDocumentFrmTest, ASignedSendAcceptedWith301FetchesTheReceiptWhileTheWindowAnswers) {
  // The first reply, status 301, is held back 400 ms, which leaves time for the 150 ms timer below
  // to fire during the send. The second reply has status 200 and carries the receipt.
  StartGateway({{200, testing::SendReply("sendDocument", "a1b2c3", 301), 400},
                {200, testing::UPOReply(200, testing::kReceipt)}});
  auto window = Open();
  ASSERT_EQ(window->listCertyfikaty->count(), 2);
  EXPECT_EQ(window->listCertyfikaty->currentRow(), 0);
  // While the gateway takes its time, the window's timers run, its commands are disabled and "Zamknij"
  // reads "Przerwij".
  bool ranDuringSend = false, sendEnabled = true, receiptEnabled = true;
  std::string infoDuringSend, cancelDuringSend;
  // A single-shot timer fires only if the window keeps processing events while the send waits. So
  // ranDuringSend being true shows that the window answers during the call.
  QTimer::singleShot(150, window.get(), [&] {
    ranDuringSend = true;
    sendEnabled = window->cmdSend->isEnabled();
    cancelDuringSend = window->cmdCancel->text().toStdString();
    receiptEnabled = window->cmdPobierzUPO->isEnabled();
    infoDuringSend = Info(*window);
  });
  // The tests expect click to return only after both the send and the receipt fetch have ended.
  window->cmdSend->click();
  EXPECT_TRUE(ranDuringSend);
  EXPECT_FALSE(sendEnabled);
  EXPECT_EQ(cancelDuringSend, "Przerwij");
  EXPECT_FALSE(receiptEnabled);
  EXPECT_NE(infoDuringSend.find("Trwa wysyłanie dokumentu"), std::string::npos) << infoDuringSend;
  // Errors.front() is streamed only when the expectation fails, that is, only when Errors is not
  // empty.
  EXPECT_TRUE(Errors.empty()) << Errors.front();

  EXPECT_TRUE(Form->Sent());
  EXPECT_NE(Form->SentDateTime(), 0);
  EXPECT_TRUE(Form->UPOReceived());
  EXPECT_TRUE(Form->QualifiedSignMode);
  EXPECT_EQ(Form->RefId(), "a1b2c3");
  EXPECT_EQ(Form->Status(), 200);
  EXPECT_EQ(Form->UPO(), testing::kReceipt);
  EXPECT_EQ(Form->upo_NazwaPodmiotuPrzyjmujacego(), "Ministerstwo Finansów");
  EXPECT_EQ(Form->upo_DataWystawienia(), "2012-04-20T10:15:00");
  EXPECT_EQ(window->txtNazwaPodmiotuPrzyjmujacego->text().toStdString(), "Ministerstwo Finansów");
  EXPECT_EQ(window->txtNIP1->text().toStdString(), "5261040828");
  EXPECT_EQ(window->txtIdentyfikator->text().toStdString(), "a1b2c3");
  EXPECT_EQ(Info(*window), "Dokument został wysłany oraz pobrano Urzędowe Poświadczenie Odbioru.");
  // After a complete send the send and receipt commands stay disabled, and only closing is left.
  EXPECT_FALSE(window->cmdSend->isEnabled());
  EXPECT_FALSE(window->cmdPobierzUPO->isEnabled());
  EXPECT_TRUE(window->cmdCancel->isEnabled());

  const auto requests = Requests();
  // Exactly two requests are expected: the signed send, and one receipt request whose body carries
  // the reference id a1b2c3.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].contentType.find("urn:sendDocument"), std::string::npos);
  EXPECT_NE(requests[1].body.find("a1b2c3"), std::string::npos);
  const std::string document = testing::SentDocument(requests[0].body);
  // An enveloping signature starts with the signature element. The document must end in CRLF and
  // carry both the form's amount and the first listed certificate in base64.
  EXPECT_EQ(document.substr(0, 13), "<ds:Signature");
  EXPECT_EQ(document.substr(document.size() - 2), "\r\n");
  EXPECT_NE(document.find("<P_20>1234.00</P_20>"), std::string::npos);
  EXPECT_NE(document.find(Base64(Store[0].Der)), std::string::npos);

  window->cmdCancel->click();
  // Closing after a send gives result 1. Closing with nothing done gives 2, as the other tests
  // expect.
  EXPECT_EQ(window->ModalResult(), 1);
}

TEST_F(SendDocumentFrmTest, SigningTakesTheChosenCertificateOfTheListingWithoutOpeningTheStoreAgain) {
  StartGateway({{200, testing::SendReply("sendDocument", "r1", 301)}, {200, testing::UPOReply(200, testing::kReceipt)}});
  auto window = Open();
  // Row 1 is chosen while the listing made at opening still holds both certificates.
  window->listCertyfikaty->setCurrentRow(1);  // Anna Nowak
  // The store now holds only the first certificate, so listing it again would lose Anna Nowak. The
  // checks below show the signature still carries her certificate, which can only have come from
  // the first listing.
  Store = {Certificates()[0]};  // the store changed since it was listed
  window->cmdSend->click();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(StoreOpenings, 1);  // its passwords are asked once a showing
  ASSERT_EQ(Requests().size(), 2u);
  const std::string document = testing::SentDocument(Requests()[0].body);
  EXPECT_NE(document.find(Base64(Certificates()[1].Der)), std::string::npos);
  EXPECT_EQ(document.find(Base64(Certificates()[0].Der)), std::string::npos);
}

TEST_F(SendDocumentFrmTest, WithoutTheChosenCertificateNothingIsSigned) {
  struct TCase {
    const char* name;
    std::vector<TCertificate> listed;
    int row;
    std::vector<TCertificate> atSigning;
    std::string error;
  };
  const std::vector<TCase> cases = {
      {"an empty store", {}, -1, {},
       "Magazyn osobisty certyfikatów jest pusty, nie ma certyfikatu którym można podpisać dokument."},
      {"no entry chosen", Certificates(), -1, Certificates(), "Nie wybrano certyfikatu do podpisu."},
  };
  StartGateway({});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    Errors.clear();
    Store = c.listed;
    auto window = Open();
    window->listCertyfikaty->setCurrentRow(c.row);
    Store = c.atSigning;
    window->cmdSend->click();
    EXPECT_EQ(Errors, std::vector<std::string>{c.error});
    EXPECT_FALSE(Form->Sent());
    EXPECT_TRUE(window->cmdSend->isEnabled());
    // Cancelling with nothing sent gives result 2.
    window->cmdCancel->click();
    EXPECT_EQ(window->ModalResult(), 2);
  }
  // The gateway was started with an empty script and must have received nothing across both cases.
  EXPECT_TRUE(Requests().empty());
}

TEST_F(SendDocumentFrmTest, GatewayErrorsAreReportedWithTheirTextAndTheResultStaysCancel) {
  const std::string fault =
      "<?xml version=\"1.0\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>"
      "<soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text "
      "xml:lang=\"pl\">Bramka nieczynna</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
  // The three failures come in order: a plain-text 500, a SOAP 1.2 fault, and plain text again.
  // The error text carries the HTTP status and, for the fault, its code and reason.
  StartGateway({{500, "Internal trouble", 0, "text/plain"}, {500, fault}, {500, "Internal trouble", 0, "text/plain"}});
  auto window = Open();
  window->cmdSend->click();
  // The two signed sends use the first two scripted replies, and the unsigned send below uses the
  // third.
  window->cmdSend->click();
  ASSERT_EQ(Errors.size(), 2u);
  const std::string prefix = "Nie udało się wysłać dokumentu, wystąpił błąd podczas wysyłania, opis błędu: EGateError->";
  EXPECT_EQ(Errors[0], prefix + "Bramka odpowiedziała błędem HTTP 500: Internal trouble");
  EXPECT_EQ(Errors[1], prefix + "Bramka odpowiedziała błędem HTTP 500: Błąd SOAP (soap:Receiver): Bramka nieczynna");
  EXPECT_EQ(Info(*window), "Nie udało się wysłać dokumentu.");
  // The unsigned send tells the reason as well.
  window->rbNieCertyfikat->click();
  // The unsigned send needs a non-zero income amount. A zero amount would first ask the income
  // question.
  window->txtKwota->setText("100,00");
  window->cmdSend->click();
  ASSERT_EQ(Errors.size(), 3u);
  EXPECT_EQ(Errors[2], Errors[0]);
  // The unsigned path's info text ends with a newline where the signed path's text does not, and
  // the test checks both texts exactly.
  EXPECT_EQ(Info(*window), "Nie udało się wysłać dokumentu.\n");
  EXPECT_FALSE(Form->Sent());
  EXPECT_TRUE(window->cmdSend->isEnabled());
  window->cmdCancel->click();
  EXPECT_EQ(window->ModalResult(), 2);
}

// "Zamknij" reads "Przerwij" while a gateway call runs and aborts it; the window stays open and can close.
TEST_F(SendDocumentFrmTest, PrzerwijAbortsASendThatTheGatewayLeavesUnanswered) {
  // The reply is held back 8 seconds. Przerwij, clicked after 300 ms, must end the send long
  // before that.
  StartGateway({{200, testing::SendReply("sendDocument", "a1", 301), 8000}});
  auto window = Open();
  std::string caption;
  bool enabled = false;
  QTimer::singleShot(300, window.get(), [&] {
    caption = window->cmdCancel->text().toStdString();
    enabled = window->cmdCancel->isEnabled();
    // When this environment variable names a file, the window is saved there as it looks during
    // the send. When it is unset, nothing is written.
    if (const char* keep = std::getenv("KALVOR_KEEP_SEND_PICTURE")) window->grab().save(QString::fromUtf8(keep));
    window->cmdCancel->click();
  });
  const auto started = std::chrono::steady_clock::now();
  window->cmdSend->click();
  // The 4 second bound is below the scripted 8 second delay, so passing shows the call was aborted
  // and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(caption, "Przerwij");
  EXPECT_TRUE(enabled);
  EXPECT_EQ(Errors, std::vector<std::string>{"Nie udało się wysłać dokumentu, wystąpił błąd podczas wysyłania, opis "
                                             "błędu: EGateError->" + std::string(kGateAbortedText)});
  EXPECT_FALSE(Form->Sent());
  // After the abort the window stays open and the button reads Zamknij again. Only the second
  // click closes the window.
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->cmdCancel->text().toStdString(), "Zamknij");
  EXPECT_TRUE(window->cmdCancel->isEnabled());
  EXPECT_TRUE(window->cmdSend->isEnabled());
  window->cmdCancel->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->ModalResult(), 2);
}

TEST_F(SendDocumentFrmTest, PrzerwijEndsTheReceiptPollingBetweenItsRequests) {
  std::vector<TScriptedReply> script = {{200, testing::SendReply("sendUnsignDocument", "u1", 302)}};
  // One send reply with status 302 is followed by five receipt replies with status 301. The test
  // expects only the first of these to be asked for.
  for (int i = 0; i < 5; ++i) script.push_back({200, testing::UPOReply(301)});
  StartGateway(script);
  Mode = false;
  auto window = Open();
  window->txtKwota->setText("10,00");
  // The waits between receipt requests are long: "Przerwij" during the first one ends the polling.
  TSendDocumentServices services = SendDocumentServices();
  services.ReceiptPollIntervalMs = 20000;
  Installed.Reset();
  Installed = InstallSendDocumentServices(services);
  // By the 1 second mark the send and the first receipt request are expected to be done, with the
  // window waiting out its interval. This click must end that wait.
  QTimer::singleShot(1000, window.get(), [&] { window->cmdCancel->click(); });
  const auto started = std::chrono::steady_clock::now();
  window->cmdSend->click();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(Requests().size(), 2u);  // the send and one receipt request
  EXPECT_TRUE(Form->Sent());
  EXPECT_EQ(window->cmdCancel->text().toStdString(), "Zamknij");
  // The form counts as sent, so the result is 1, and the receipt can still be fetched later.
  EXPECT_TRUE(window->cmdPobierzUPO->isEnabled());
  window->cmdCancel->click();
  EXPECT_EQ(window->ModalResult(), 1);
}

// A certificate file that cannot be read leaves the others listed and says why; each file's password is
// asked once for the listing and the signing together.
TEST_F(SendDocumentFrmTest, TheReadableCertificatesAreListedAndEachPasswordIsAskedOnce) {
  namespace fs = std::filesystem;
  // The folder name includes the process id, so separate test processes do not share files.
  const fs::path folder = fs::temp_directory_path() / ("kv-send-certificates-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (const auto& [file, name] : std::vector<std::pair<std::string, std::string>>{{"a.p12", "Jan Kowalski"},
                                                                                   {"b.p12", "Anna Nowak"}}) {
    // Two PKCS#12 files are made, each with its own 2048-bit RSA key, a certificate whose CN is
    // the holder's name, and the password tajne.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = test::MakeTestCertificate(key, "1F", {{"CN", name}});
    const std::vector<uint8_t> bytes = test::TestPkcs12(key, cert, "tajne", name.c_str());
    std::ofstream(folder / file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    X509_free(cert);
    EVP_PKEY_free(key);
  }
  // A third file holding plain text must be skipped, named in a message, and never get a password
  // prompt.
  std::ofstream(folder / "c.p12") << "damaged";
  std::map<std::string, int> asked;
  // The password callback counts its calls per file name and always supplies the right password.
  auto files = std::make_shared<TPkcs12FolderSource>(folder, [&](const fs::path& file, std::string& password) {
    ++asked[file.filename().string()];
    password = "tajne";
    return true;
  });
  // Each store opening lists the folder through a new TCertificateSources, but the files source
  // itself is shared between openings.
  OpenStore = [files] {
    TCertificateSources sources;
    sources.Add(files);
    return sources.List();
  };
  StartGateway({{200, testing::SendReply("sendDocument", "r1", 301)}, {200, testing::UPOReply(200, testing::kReceipt)}});
  auto window = Open();
  ASSERT_EQ(window->listCertyfikaty->count(), 2);
  // rfind with start 0 returns 0 only when the entry begins with the name.
  EXPECT_EQ(window->listCertyfikaty->item(1)->text().toStdString().rfind("Anna Nowak", 0), 0u);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0].rfind("Certyfikaty: Pominięto certyfikaty, których nie można odczytać:<br>c.p12: Plik nie "
                              "jest plikiem certyfikatu PKCS#12",
                              0),
            0u)
      << Messages[0];
  window->listCertyfikaty->setCurrentRow(1);
  window->cmdSend->click();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_TRUE(Form->Sent());
  // Each readable file's password is asked once in total, even though the files were listed and
  // one of them was then used for signing.
  EXPECT_EQ(asked, (std::map<std::string, int>{{"a.p12", 1}, {"b.p12", 1}}));  // none for the damaged file
  EXPECT_NE(testing::SentDocument(Requests()[0].body).find(Base64(window->Certificates()[1].Der)), std::string::npos);
  window->cmdCancel->click();
  fs::remove_all(folder);
}

TEST_F(SendDocumentFrmTest, AnUnsignedSendPollsFiveTimesAndClearsTheIncomeAmount) {
  std::vector<TScriptedReply> script = {{200, testing::SendReply("sendUnsignDocument", "u1", 302)}};
  // Six receipt replies are scripted, but the test expects the window to stop after five, so one
  // stays unused.
  for (int i = 0; i < 6; ++i) script.push_back({200, testing::UPOReply(301)});
  StartGateway(script);
  Mode = false;
  auto window = Open();
  EXPECT_EQ(window->txtNIP->text().toStdString(), "5261040828");  // prefilled and cleaned
  EXPECT_EQ(window->txtNazwisko->text().toStdString(), "Kowalski");
  EXPECT_EQ(window->lblKwota->text().toStdString(), "Kwota przychodu z zeznania za poprzedni rok (2011)");
  // The amount is typed with a decimal comma and must be sent with a point, as 1234.56.
  window->txtKwota->setText("1234,56");
  window->cmdSend->click();
  EXPECT_TRUE(Errors.empty());
  EXPECT_TRUE(Questions.empty());
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 6u);  // the send and five receipt requests
  EXPECT_NE(requests[0].contentType.find("urn:sendUnsignDocument"), std::string::npos);
  const std::string document = testing::SentDocument(requests[0].body);
  EXPECT_EQ(document.substr(0, 11), "<Deklaracja");
  EXPECT_EQ(document.substr(document.size() - 2), "\r\n");
  EXPECT_NE(document.find("<podp:Kwota>1234.56</podp:Kwota>\r\n"), std::string::npos);
  EXPECT_EQ(Declaration->Dane.Nazwisko, "Kowalski");
  EXPECT_TRUE(Form->Sent());
  EXPECT_FALSE(Form->UPOReceived());
  EXPECT_FALSE(Form->QualifiedSignMode);
  EXPECT_EQ(Form->Status(), 301);
  // The amount authorised this filing only: it is not kept in the form.
  EXPECT_EQ(Form->da_Kwota(), 0);
  EXPECT_EQ(window->txtKwota->text().toStdString(), "0,00");
  // After the send the NIP field can no longer be edited.
  EXPECT_TRUE(window->txtNIP->isReadOnly());
  EXPECT_EQ(Info(*window), "Dokument został wysłany, ale nie pobrano Urzędowego Poświadczenia Odbioru.");
  EXPECT_TRUE(window->cmdPobierzUPO->isEnabled());
  window->cmdCancel->click();
  EXPECT_EQ(window->ModalResult(), 1);
}

TEST_F(SendDocumentFrmTest, TheAuthorisationDataIsCheckedBeforeAnythingIsSent) {
  StartGateway({});
  Mode = false;
  auto window = Open();
  window->txtNIP->clear();
  window->txtPESEL->clear();
  window->txtNazwisko->clear();
  window->txtKwota->setText("100,00");
  window->cmdSend->click();
  // Both missing items are reported in one message, each ending with <BR>.
  EXPECT_EQ(Messages, std::vector<std::string>{"Błąd kontroli danych: Brak numeru NIP lub numeru PESEL.<BR>Nie wpisano "
                                               "nazwiska.<BR>"});
  // No income amount: the question, and No sends nothing.
  window->txtNIP->setText("5261040828");
  window->txtNazwisko->setText("Kowalski");
  // A zero income asks the question. With Answer false nothing is sent and no message is added.
  window->txtKwota->setText("0,00");
  Answer = false;
  window->cmdSend->click();
  EXPECT_EQ(Questions.size(), 1u);
  EXPECT_NE(Questions[0].find("Ograniczenie: Nie wpisano wartości przychodu"), std::string::npos);
  // The builder's own check.
  FailWith = "Nie podano daty urodzenia.";
  // The first click already made the declaration, so FailWith is set on it directly. The fixture's
  // FailWith only reaches declarations made later.
  Declaration->FailWith = FailWith;
  window->txtKwota->setText("10,00");
  window->cmdSend->click();
  EXPECT_EQ(Messages.back(), "Błąd kontroli danych: Nie podano daty urodzenia.");
  // A failed check leaves nothing sent and the send command enabled.
  EXPECT_EQ(Info(*window), "Nie udało się wysłać dokumentu.\n");
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(window->cmdSend->isEnabled());
}

TEST_F(SendDocumentFrmTest, AReceiptRejectedWarnsOfTheIncomeOfTheYearBeforeTheForms) {
  // Only one receipt reply, status 408, is scripted and no send, because the form is already
  // marked sent with reference u1.
  StartGateway({{200, testing::UPOReply(408)}});
  Form->SetSent(true);
  Form->SetRefId("u1");
  Mode = false;
  auto window = Open();
  EXPECT_TRUE(window->cmdPobierzUPO->isEnabled());
  window->cmdPobierzUPO->click();
  // A rejected receipt clears the form's sent flag.
  EXPECT_FALSE(Form->Sent());
  const std::string info = Info(*window);
  EXPECT_NE(info.find("Dokument zawiera błędy i został odrzucony."), std::string::npos) << info;
  EXPECT_NE(info.find("zeznania za rok 2011."), std::string::npos) << info;
  EXPECT_TRUE(window->cmdSend->isEnabled());  // a rejected form may be sent again
  window->cmdCancel->click();
  EXPECT_EQ(window->ModalResult(), 1);  // a fetch ran
}

TEST_F(SendDocumentFrmTest, OpenedForTheReceiptItFetchesOnceAndClosesWithOk) {
  StartGateway({{200, testing::UPOReply(200, testing::kReceipt)}});
  Form->SetSent(true);
  Form->SetRefId("a1b2c3");
  Form->QualifiedSignMode = true;
  // The window is not shown by Open here. After SetGetUPO, ShowModal(true) is expected to fetch
  // the receipt once and close with 1.
  auto window = Open(false);
  window->SetGetUPO(true);
  QTimer::singleShot(10000, window.get(), [&] { window->close(); });  // bounded if the fetch never ends
  EXPECT_EQ(window->ShowModal(true), 1);
  EXPECT_TRUE(Form->UPOReceived());
  EXPECT_EQ(Requests().size(), 1u);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(SendDocumentFrmTest, ASentFormIsNotSentAgain) {
  StartGateway({});
  Form->SetSent(true);
  Form->SetRefId("r1");
  Form->Setda_NIP("5261040828");
  auto window = Open();
  EXPECT_FALSE(window->cmdSend->isEnabled());
  // SendClick is called directly because the button is disabled. The window must still refuse the
  // resend with an error.
  window->SendClick();
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0].find("Dokument już był wysłany do Urzędu Skarbowego, dokumentu nie można wysłać go ponownie."), 0u);
  EXPECT_TRUE(window->txtNIP->isReadOnly());
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(Info(*window),
            "Dokument już był wysłany do Urzędu Skarbowego, ale nie odebrano Urzędowego Poświadczenia Odbioru");
  window->close();  // Esc or the window manager: the result "Zamknij" gives
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->ModalResult(), 2);
}

// A long status text from the gateway is shown cut to a bounded part with a note saying so (laying out
// megabytes of it held the window for minutes); the form keeps the whole text.
TEST_F(SendDocumentFrmTest, ALongStatusTextIsShownCutWithANoteAndKeptWhole) {
  std::string longText;
  // "Błąd " is 5 characters, so 60 000 repeats give the 300 000 that the note names.
  for (int i = 0; i < 60000; ++i) longText += "Błąd ";  // 300 000 characters
  // Status 408 and the long text come in the send reply itself, with no receipt request.
  StartGateway({{200, testing::GateReply("sendDocument", "<ns:refId>r1</ns:refId><ns:status>408</ns:status>"
                                                         "<ns:statusOpis>" + longText + "</ns:statusOpis>")}});
  auto window = Open();
  window->cmdSend->click();
  EXPECT_TRUE(Errors.empty()) << Errors.front();
  EXPECT_EQ(Form->StatusOpis(), longText);
  // The note gives the count shown, 2 000, and the whole count, and the shown part ends with an
  // ellipsis.
  const QString note = "(Opis skrócony: pokazano pierwsze 2 000 z 300 000 znaków; cały opis jest zapisany w "
                       "dokumencie.)\n";
  EXPECT_EQ(window->memoOpis->toPlainText(),
            note + QString::fromStdString(longText).left(static_cast<qsizetype>(kShownStatusOpisChars)) + "…");
  window->cmdCancel->click();

  // The bound counts characters: a text of as many two-byte letters is shown whole, one more is cut.
  struct TCase {
    std::size_t letters;
    bool cut;
  };
  // ż takes two bytes in UTF-8. At exactly kShownStatusOpisChars letters, which is 4 000 bytes,
  // nothing may be cut; at 2 001 letters the note appears. This shows the bound counts characters,
  // not bytes.
  for (const TCase& c : {TCase{kShownStatusOpisChars, false}, TCase{kShownStatusOpisChars + 1, true}}) {
    SCOPED_TRACE(c.letters);
    std::string letters;
    for (std::size_t i = 0; i < c.letters; ++i) letters += "ż";
    Form->SetStatusOpis(letters);
    auto stored = Open();
    const QString text = stored->memoOpis->toPlainText();
    const QString bounded(static_cast<qsizetype>(kShownStatusOpisChars), QChar(0x17C));  // "ż" each
    EXPECT_EQ(text, c.cut ? "(Opis skrócony: pokazano pierwsze 2 000 z 2 001 znaków; cały opis jest zapisany w "
                            "dokumencie.)\n" + bounded + "…"
                          : bounded);
    stored->close();
  }
}

// A declaration whose schema is not in the program's schema folder: the user is told in Polish which file is
// missing and where it is looked for, by the preview and by both sends, and nothing is sent.
TEST_F(SendDocumentFrmTest, AMissingSchemaIsNamedWithTheFolderItIsLookedFor) {
  namespace fs = std::filesystem;
  // The real builders are registered, so the form's own builder looks for its schema file.
  RegisterXMLBuilders();
  // An ed folder under a process-unique parent is left empty, so the schema is missing.
  const fs::path folder = fs::temp_directory_path() / ("kv-send-schemas-" + std::to_string(::getpid())) / "ed";
  fs::create_directories(folder);
  // The shared schema folder is saved here and set back at the end of the test.
  const fs::path previous = TXMLBuilder::SchemaFolder();
  TXMLBuilder::SetSchemaFolder(folder);
  static test::TNoAppendixCatalogue catalogue;  // outlives the fixture's form
  Form = testing::MakeDeclarationTestForm(catalogue, "PIT37_17");
  // These fields give the builder enough to reach the schema lookup: office code, year, NIP as
  // identifier, name and birth date.
  Form->StoredValues().AddStoredValue("str_KodUrzedu").DString = "1471";
  Form->Fields().SetInteger("Rok", 2010);
  Form->Fields().SetBoolean("NipSkr2", true);  // the taxpayer named by NIP
  Form->Fields().SetString("NIP", "526-104-08-28");
  Form->Fields().SetString("Imie", "Jan");
  Form->Fields().SetString("Nazwisko", "Kowalski");
  Form->Fields().SetDate("DataUrodzenia", EncodeDate(1970, 5, 17));
  RealDeclaration = true;
  Mode = false;
  StartGateway({});
  std::vector<std::string> shown;  // the program's error box of an error that leaves a command
  // Records the program's error box texts. The unsigned send reports there without the building
  // prefix, while the preview and the signed send report through the window's prompt.
  auto errorBox = UIBridge::InstallErrorHandler([&](QWidget*, const std::string& text) { shown.push_back(text); });
  auto window = Open();
  const std::string missing = "Brak schematu deklaracji: nie ma pliku \"PIT-37(17)_v1-0.xsd\" w folderze \"" +
                              folder.string() +
                              "\". Program nie zawiera schematów XML publikowanych przez Ministerstwo Finansów: "
                              "pobierz schemat tej deklaracji ze strony Ministerstwa, zapisz go w tym folderze pod tą "
                              "nazwą i spróbuj ponownie.";
  const std::string building = "Wystąpił błąd podczas tworzenia dokumentu XML, opis błędu: ";
  // The preview reports the missing schema first, with the building prefix.
  window->cmdShowXML->click();
  EXPECT_EQ(Errors, std::vector<std::string>{building + missing});
  window->txtKwota->setText("100,00");
  window->cmdSend->click();
  EXPECT_EQ(shown, std::vector<std::string>{missing});
  EXPECT_TRUE(Messages.empty()) << Messages.front();
  // After switching to the signed method, the send fails with the same text as the preview did.
  window->rbCertyfikat->click();
  window->cmdSend->click();
  EXPECT_EQ(Errors, (std::vector<std::string>{building + missing, building + missing}));
  EXPECT_TRUE(Requests().empty());
  EXPECT_FALSE(Form->Sent());
  window->cmdCancel->click();
  // The folder setting is restored before the files are removed.
  TXMLBuilder::SetSchemaFolder(previous);
  fs::remove_all(folder.parent_path());
}

}  // namespace
}  // namespace kv
