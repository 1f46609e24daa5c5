/*
 * A dialog that files one filled form's declaration with the tax gateway and then fetches the
 * gateway's receipt for it. SetReport must run before the window shows: it creates the declaration
 * through the installed services and sets the signing mode. DoBeforeShow then loads the controls
 * and the certificate list, and SetUpControls stacks the panels. The send and receipt steps hand
 * their work to the shared rules functions through hook objects. Gateway calls run on a worker
 * thread under a nested event loop, so "Przerwij" can abort the transport. FBusy keeps the window
 * open during that work, and FWyslano or FOdebranoUPO decide the modal result.
 */
#include "efiling/SendDocumentFrm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>

#include <chrono>
#include <future>
#include <utility>

#include "bridge/QtBridge.h"
#include "controls/AutoCompleteEdit.h"
#include "controls/OXNDate.h"
#include "controls/ScrollPanel.h"
#include "controls/XmlHighlighter.h"
#include "core/Clock.h"
#include "core/Formats.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "vx/VXLibSystem.h"
#include "windows/core/HelpTopics.h"

namespace kv {

namespace {

// Modal results: kModalOk when this showing sent the document or fetched its receipt, kModalCancel
// otherwise (set by CancelClick and CloseQuery).
constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;
// Width of every panel in pixels; SetUpControls adds 8 on each side, so the panel area is 616
// wide.
constexpr int kPanelWidth = 600;

// Converts by the string's byte length, not up to a terminating zero.
QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string S(const QString& text) { return text.toUtf8().toStdString(); }

// A function-local static holds the active service set; it stays default-constructed until
// InstallSendDocumentServices swaps another set in.
TSendDocumentServices& Services() {
  static TSendDocumentServices services;
  return services;
}

// Puts the given set in place and hands back the one it replaced, so the scoped install can put it
// back.
TSendDocumentServices ExchangeServices(TSendDocumentServices services) noexcept {
  return std::exchange(Services(), std::move(services));
}

// Runs the call on a thread of its own while the window's messages go on; answers its result or raises its
// error.
template <class F>
auto RunResponsive(F call) -> decltype(call()) {
  // std::launch::async forces a separate thread; the call's result or exception is kept in the
  // future.
  auto future = std::async(std::launch::async, std::move(call));
  // A call that has already finished skips the nested loop entirely.
  if (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    // The nested loop keeps painting and input going, so a "Przerwij" click is handled while the
    // call runs. The timer checks the future every 10 ms and quits the loop once it is ready.
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
      if (future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) loop.quit();
    });
    timer.start();
    loop.exec();
  }
  // get() returns the call's value, or rethrows on the GUI thread the exception the call raised on
  // the worker.
  return future.get();
}

// A zero date time means "none" and is shown as an empty field rather than as the epoch.
std::string DateTimeText(double value) { return value == 0 ? std::string() : DateTimeToStr(value); }

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

TScopedInstall<TSendDocumentServices> InstallSendDocumentServices(TSendDocumentServices services) {
  return TScopedInstall<TSendDocumentServices>(&ExchangeServices, std::move(services));
}

const TSendDocumentServices& SendDocumentServices() { return Services(); }

// The title bar keeps only its title: minimise, maximise and the close button are removed. A close
// from the window manager still goes through CloseQuery.
TSendDocumentForm::TSendDocumentForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel) {
  setWindowTitle("Wysyłanie deklaracji - e-Deklaracje");
  setWindowFlags((windowFlags() & ~(Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)) | Qt::Dialog |
                 Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  BuildControls();
  // The default prompts; tests may replace any of them after construction, before a step runs.
  Prompts.Error = [this](const std::string& text) {
    QMessageBox::critical(this, windowTitle(), Q(text), QMessageBox::Ok);
  };
  Prompts.Message = [this](const std::string& header, const std::string& text) {
    ShowInfo(DBOwner(), this, header, text, {btOK}, pctExclamation, true);
  };
  Prompts.AskYesNo = [this](const std::string& caption, const std::string& text) {
    // Any answer other than No counts as Yes.
    return QMessageBox::critical(this, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
  };
}

TSendDocumentForm::~TSendDocumentForm() = default;

void TSendDocumentForm::BuildControls() {
  FPanels = new QWidget;
  // Each group box gets a four-column grid (label, control, label, control); only the two control
  // columns stretch.
  auto panel = [this](const char* caption) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), FPanels);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    box->setLayout(grid);
    return box;
  };
  // Puts a buddy label at the given column and the control right of it across span columns. For
  // example, row(pnlDokument, 1, "Opis", txtOpis, 0, 3) puts the label in column 0 and the edit
  // across columns 1 to 3.
  auto row = [](QGroupBox* box, int r, const char* caption, QWidget* control, int column = 0, int span = 1) {
    auto* grid = static_cast<QGridLayout*>(box->layout());
    auto* label = new QLabel(QString::fromUtf8(caption), box);
    label->setBuddy(control);
    grid->addWidget(label, r, column);
    grid->addWidget(control, r, column + 1, 1, span);
    return label;
  };

  pnlDokument = panel(" Dane formularza ");
  txtReportID = ReadOnlyEdit(pnlDokument);
  txtSymbol = ReadOnlyEdit(pnlDokument);
  txtOpis = new QLineEdit(pnlDokument);
  txtRok = new QSpinBox(pnlDokument);
  // The year's range also keeps the later uint16_t cast in StoreFields lossless.
  txtRok->setRange(1000, 2100);
  txtMiesiac = new QSpinBox(pnlDokument);
  txtMiesiac->setRange(1, 12);
  row(pnlDokument, 0, "Identyfikator", txtReportID);
  row(pnlDokument, 0, "Symbol", txtSymbol, 2);
  row(pnlDokument, 1, "Opis", txtOpis, 0, 3);
  row(pnlDokument, 2, "Rok", txtRok);
  row(pnlDokument, 2, "Miesiąc", txtMiesiac, 2);

  pnlMetodaAutoryzacji = panel(" Metoda autoryzacji ");
  rbCertyfikat = new QRadioButton("Kwalifikowany podpis elektroniczny", pnlMetodaAutoryzacji);
  rbNieCertyfikat = new QRadioButton("Bez użycia kwalifikowanego podpisu elektronicznego ", pnlMetodaAutoryzacji);
  static_cast<QGridLayout*>(pnlMetodaAutoryzacji->layout())->addWidget(rbCertyfikat, 0, 0);
  static_cast<QGridLayout*>(pnlMetodaAutoryzacji->layout())->addWidget(rbNieCertyfikat, 1, 0);
  // Both radio buttons run the same handler, which reads only rbCertyfikat's state.
  connect(rbCertyfikat, &QRadioButton::clicked, this, [this] { Guarded([this] { CertyfikatClick(); }); });
  connect(rbNieCertyfikat, &QRadioButton::clicked, this, [this] { Guarded([this] { CertyfikatClick(); }); });

  pnlDaneAutoryzujace = panel(" Dane autoryzujące - wysyłka bez kwalifikowanego podpisu elektronicznego ");
  txtNIP = new QLineEdit(pnlDaneAutoryzujace);
  txtPESEL = new QLineEdit(pnlDaneAutoryzujace);
  txtImiePierwsze = new QLineEdit(pnlDaneAutoryzujace);
  txtNazwisko = new QLineEdit(pnlDaneAutoryzujace);
  txtDataUrodzenia = new TOXNDateEdit(pnlDaneAutoryzujace);
  // The amount starts as "0,00". Kwota() turns it back into a number, and a zero amount makes
  // SendClick ask before sending.
  txtKwota = new QLineEdit("0,00", pnlDaneAutoryzujace);
  txtKwota->setAlignment(Qt::AlignRight);
  txtKwota->setToolTip("Podanie tej kwoty jest wymagane !!!");
  row(pnlDaneAutoryzujace, 0, "NIP", txtNIP);
  row(pnlDaneAutoryzujace, 0, "PESEL", txtPESEL, 2);
  row(pnlDaneAutoryzujace, 1, "Imię", txtImiePierwsze);
  row(pnlDaneAutoryzujace, 1, "Nazwisko", txtNazwisko, 2);
  row(pnlDaneAutoryzujace, 2, "Data urodzenia", txtDataUrodzenia);
  // The caption depends on the year; IncomeCaption(0) stands until LoadFields or a change of
  // txtRok (see the valueChanged connection below) gives the real year.
  lblKwota = new QLabel(Q(IncomeCaption(0)), pnlDaneAutoryzujace);
  auto* authGrid = static_cast<QGridLayout*>(pnlDaneAutoryzujace->layout());
  authGrid->addWidget(lblKwota, 3, 0, 1, 3);
  authGrid->addWidget(txtKwota, 3, 3);

  pnlCertyfikaty = panel(" Certyfikaty - wybierz certyfikat używany do podpisania wiadomości ");
  listCertyfikaty = new QListWidget(pnlCertyfikaty);
  listCertyfikaty->setMinimumHeight(90);
  // The list takes the panel's whole width: an entry holds the name, the validity and the issuer.
  static_cast<QGridLayout*>(pnlCertyfikaty->layout())->addWidget(listCertyfikaty, 0, 0, 1, 4);

  pnlWysylka = panel(" Status wysyłki ");
  txtDataWysylki = ReadOnlyEdit(pnlWysylka);
  txtStatus = ReadOnlyEdit(pnlWysylka);
  txtIdentyfikator = ReadOnlyEdit(pnlWysylka);
  memoOpis = new QPlainTextEdit(pnlWysylka);
  memoOpis->setReadOnly(true);
  memoOpis->setFixedHeight(48);
  row(pnlWysylka, 0, "Data i czas wysyłki", txtDataWysylki);
  row(pnlWysylka, 0, "Status wysyłki", txtStatus, 2);
  row(pnlWysylka, 1, "Numer referencyjny", txtIdentyfikator, 0, 3);
  row(pnlWysylka, 2, "Opis statusu wysyłki", memoOpis, 0, 3);

  pnlUPO = panel(" Poświadczenie odbioru ");
  txtUPODataOdbioru = ReadOnlyEdit(pnlUPO);
  txtNazwaPodmiotuPrzyjmujacego = ReadOnlyEdit(pnlUPO);
  txtDataCzasWplyniecia = ReadOnlyEdit(pnlUPO);
  txtSkrotDokumentu = ReadOnlyEdit(pnlUPO);
  txtNazwaStrukturyLogicznej = ReadOnlyEdit(pnlUPO);
  txtStempelCzasu = ReadOnlyEdit(pnlUPO);
  txtSkrotZlozonejStruktury = ReadOnlyEdit(pnlUPO);
  txtNIP1 = ReadOnlyEdit(pnlUPO);
  txtNIP2 = ReadOnlyEdit(pnlUPO);
  txtDataWystawienia = ReadOnlyEdit(pnlUPO);
  // One value a row: the receipt's texts (dates with time zones, digests, structure names) are long.
  const std::pair<const char*, QLineEdit*> receiptRows[] = {
      {"Data odbioru poświadczenia", txtUPODataOdbioru},
      {"Nazwa podmiotu przyjmującego", txtNazwaPodmiotuPrzyjmujacego},
      {"Data i czas wpłynięcia", txtDataCzasWplyniecia},
      {"Skrót dokumentu", txtSkrotDokumentu},
      {"Nazwa struktury logicznej", txtNazwaStrukturyLogicznej},
      {"Stempel czasu", txtStempelCzasu},
      {"Skrót złożonej struktury", txtSkrotZlozonejStruktury},
      {"Identyfikator 1:", txtNIP1},
      {"Identyfikator 2:", txtNIP2},
      {"Data i czas wystawienia poświadczenia:", txtDataWystawienia}};
  // Each receipt field takes its own row, numbered 0 to 9, across columns 1 to 3.
  int receiptRow = 0;
  for (const auto& [caption, edit] : receiptRows) row(pnlUPO, receiptRow++, caption, edit, 0, 3);
  static_cast<QGridLayout*>(pnlUPO->layout())->setVerticalSpacing(2);

  // pnlInfo is a plain widget with a fixed 600×56 size. Its text browser is placed by geometry,
  // not by a layout, so it has no size hint to grow with.
  pnlInfo = new QWidget(FPanels);
  txtInfoText = new QTextBrowser(pnlInfo);
  txtInfoText->setFrameShape(QFrame::NoFrame);
  txtInfoText->setGeometry(0, 0, kPanelWidth, 56);
  pnlInfo->resize(kPanelWidth, 56);
  txtInfoText->setHtml(
      "<p align=\"center\"><span style=\"font-size:10pt\"><b>Proszę sprawdzić i uzupełnić dane.</b></span></p>");

  cmdSend = new QPushButton("Wyślij", this);
  cmdCancel = new QPushButton("Zamknij", this);
  cmdPobierzUPO = new QPushButton("Pobierz poświadczenie", this);
  cmdShowXML = new QPushButton("Pokaż XML", this);
  cmdSendText = new QPushButton("Wyślij tekst", this);
  // The hidden "Wyślij tekst" button runs the signed send directly; LoadFields hides it again on
  // every load.
  cmdSendText->hide();
  // Every handler runs through Guarded, so an exception from a step is shown instead of leaving
  // Qt's event dispatch.
  connect(cmdSend, &QPushButton::clicked, this, [this] { Guarded([this] { SendClick(); }); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { Guarded([this] { CancelButtonClick(); }); });
  connect(cmdPobierzUPO, &QPushButton::clicked, this, [this] { Guarded([this] { PobierzUPOClick(); }); });
  connect(cmdShowXML, &QPushButton::clicked, this, [this] { Guarded([this] { ShowXMLClick(); }); });
  connect(cmdSendText, &QPushButton::clicked, this, [this] { Guarded([this] { SendSignedDocument(); }); });
  // F1 opens the help page on sending a declaration.
  auto* help = new QAction(this);
  help->setShortcut(QKeySequence(Qt::Key_F1));
  help->setShortcutContext(Qt::WindowShortcut);
  connect(help, &QAction::triggered, this, [] { UIBridge::ShowHelp(kHelpSending); });
  addAction(help);

  // memoXml belongs to FPanels and, when shown, covers the panels. SetUpControls sets its geometry
  // and raises it; tab stops are two spaces wide.
  memoXml = new QPlainTextEdit(FPanels);
  memoXml->setLineWrapMode(QPlainTextEdit::NoWrap);
  new TXmlHighlighter(memoXml->document());
  memoXml->setTabStopDistance(2 * memoXml->fontMetrics().horizontalAdvance(' '));
  memoXml->hide();

  // Timer1 runs in receipt-only mode (SetGetUPO): showEvent starts it, and on timeout it fetches
  // the receipt once with limit 1.
  Timer1 = new QTimer(this);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    Guarded([this] { PobierzUPO(1); });
  });
  connect(txtRok, &QSpinBox::valueChanged, this, [this](int year) { lblKwota->setText(Q(IncomeCaption(year))); });

  // Each group box is given its hint height now, because SetUpControls stacks the panels by their
  // heights.
  for (QGroupBox* box : {pnlDokument, pnlMetodaAutoryzacji, pnlDaneAutoryzujace, pnlCertyfikaty, pnlWysylka, pnlUPO})
    box->resize(kPanelWidth, box->sizeHint().height());
  // The certificate panel starts hidden; SetUpControls shows it when the signed mode is chosen.
  pnlCertyfikaty->hide();

  // The panels scroll above the buttons when the work area is lower than they are.
  auto* outer = new QVBoxLayout(this);
  // The 14-pixel bottom margin leaves room under the button row.
  outer->setContentsMargins(0, 0, 0, 14);
  FScroll = new TScrollPanel(FPanels, this);
  outer->addWidget(FScroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(8, 6, 8, 0);
  for (QPushButton* b : {cmdSend, cmdPobierzUPO, cmdShowXML, cmdSendText}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(cmdCancel);
  outer->addLayout(buttons);
}

// ---- the report ---------------------------------------------------------------------------------------------

TDaneAutoryzujace TSendDocumentForm::AuthorisationData() const {
  // Reads the authorisation data from the edits as they stand, not from the report.
  TDaneAutoryzujace d;
  d.NIP = S(txtNIP->text());
  d.PESEL = S(txtPESEL->text());
  d.ImiePierwsze = S(txtImiePierwsze->text());
  d.Nazwisko = S(txtNazwisko->text());
  d.DataUrodzenia = txtDataUrodzenia->Date();
  d.Kwota = Kwota();
  return d;
}

// Drops every space before parsing, so a grouped entry like "1 234,50" parses as "1234,50". Text
// that does not parse yields 0.
double TSendDocumentForm::Kwota() const {
  std::string text;
  for (char c : S(txtKwota->text()))
    if (c != ' ') text += c;
  return TryStrToFloat(text).value_or(0);
}

// FReport is set before the checks. A null report, an empty Declaration service, or a service
// answering null all end in the OXNException.
void TSendDocumentForm::SetReport(OXNFormReportData* report) {
  FReport = report;
  const TSendDocumentServices& services = SendDocumentServices();
  FDeclaration = report && services.Declaration ? services.Declaration(*report) : nullptr;
  if (!FDeclaration) throw OXNException("Formularz nie ma deklaracji do wysłania w postaci XML.");
  // Without a required signature, the declaration's fields fill in the authorisation data,
  // starting from the report's NIP and PESEL. All five values are written back to the report,
  // which LoadFields later reads.
  if (!FDeclaration->QualifiedSignRequired()) {
    TDaneAutoryzujace d;
    d.NIP = FReport->da_NIP();
    d.PESEL = FReport->da_PESEL();
    PrefillAuthorisation(FDeclaration->Fields(), FDeclaration->PeselLubNIP(), d);
    FReport->Setda_NIP(d.NIP);
    FReport->Setda_PESEL(d.PESEL);
    FReport->Setda_ImiePierwsze(d.ImiePierwsze);
    FReport->Setda_Nazwisko(d.Nazwisko);
    FReport->Setda_DataUrodzenia(d.DataUrodzenia);
  }
  // A sent report keeps the mode it was sent with, and that choice is locked. An unsent one starts
  // from the declaration's mode, locked only when a qualified signature is required.
  if (FReport->Sent()) {
    rbCertyfikat->setChecked(FReport->QualifiedSignMode);
    rbNieCertyfikat->setChecked(!FReport->QualifiedSignMode);
    rbCertyfikat->setEnabled(false);
    rbNieCertyfikat->setEnabled(false);
  } else {
    rbCertyfikat->setChecked(FDeclaration->QualifiedSignMode());
    rbNieCertyfikat->setChecked(!FDeclaration->QualifiedSignMode());
    rbCertyfikat->setEnabled(!FDeclaration->QualifiedSignRequired());
    rbNieCertyfikat->setEnabled(!FDeclaration->QualifiedSignRequired());
  }
  cmdPobierzUPO->setEnabled(FReport->Sent() && !FReport->UPOReceived());
  // SetUpControls pushes the radio state back into the declaration and restacks the panels.
  SetUpControls();
}

// Needs FReport and FDeclaration, so SetReport must have run first. Send steps call it again to
// show the status the send rules wrote into the report.
void TSendDocumentForm::LoadFields() {
  OXNFormReportData& r = *FReport;
  txtReportID->setText(Q(r.ReportID()));
  txtSymbol->setText(Q(r.Definition().Header.ReportSymbol));
  txtOpis->setText(Q(r.Description()));
  txtRok->setValue(r.Year());
  txtMiesiac->setValue(r.Month());
  lblKwota->setText(Q(IncomeCaption(r.Year())));
  txtDataWysylki->setText(Q(DateTimeText(r.SentDateTime())));
  txtStatus->setText(QString::number(r.Status()));
  txtIdentyfikator->setText(Q(r.RefId()));
  memoOpis->setPlainText(Q(ShownStatusOpis(r.StatusOpis())));  // a long text cut, the form keeps it whole
  txtUPODataOdbioru->setText(Q(DateTimeText(r.UPODate())));
  txtNazwaPodmiotuPrzyjmujacego->setText(Q(r.upo_NazwaPodmiotuPrzyjmujacego()));
  txtDataCzasWplyniecia->setText(Q(r.upo_DataWplyniecia()));
  txtStempelCzasu->setText(Q(r.upo_StempelCzasu()));
  txtNazwaStrukturyLogicznej->setText(Q(r.upo_NazwaStrukturyLogicznej()));
  txtSkrotDokumentu->setText(Q(r.upo_SkrotDokumentu()));
  txtSkrotZlozonejStruktury->setText(Q(r.upo_SkrotZlozonejStruktury()));
  txtDataWystawienia->setText(Q(r.upo_DataWystawienia()));
  // Identifier 1 shows the PESEL when present, else the NIP; the same choice follows for
  // identifier 2.
  if (!r.upo_PESEL1().empty())
    txtNIP1->setText(Q(r.upo_PESEL1()));
  else if (!r.upo_NIP1().empty())
    txtNIP1->setText(Q(r.upo_NIP1()));
  if (!r.upo_PESEL2().empty())
    txtNIP2->setText(Q(r.upo_PESEL2()));
  else if (!r.upo_NIP2().empty())
    txtNIP2->setText(Q(r.upo_NIP2()));
  const bool sent = r.Sent();
  // A NIP or PESEL that fails its check is shown empty. Once sent, every authorisation field
  // becomes read-only.
  txtNIP->setText(ValidNIP(r.da_NIP()) ? Q(r.da_NIP()) : QString());
  txtNIP->setReadOnly(sent);
  txtPESEL->setText(ValidPESEL(r.da_PESEL()) ? Q(r.da_PESEL()) : QString());
  txtPESEL->setReadOnly(sent);
  txtImiePierwsze->setText(Q(r.da_ImiePierwsze()));
  txtImiePierwsze->setReadOnly(sent);
  txtNazwisko->setText(Q(r.da_Nazwisko()));
  txtNazwisko->setReadOnly(sent);
  txtDataUrodzenia->SetDate(r.da_DataUrodzenia());
  txtDataUrodzenia->setEnabled(!sent);
  txtKwota->setText(Q(FormatFloat("0.00", r.da_Kwota())));
  txtKwota->setReadOnly(sent);
  const bool required = FDeclaration->QualifiedSignRequired();
  // A required signature forces the signed mode even if the report was not sent that way. The
  // unsigned button takes the opposite state.
  rbCertyfikat->setChecked(r.QualifiedSignMode || required);
  rbNieCertyfikat->setChecked(!rbCertyfikat->isChecked());
  rbCertyfikat->setEnabled(!sent && !required);
  rbNieCertyfikat->setEnabled(!sent && !required);
  cmdSendText->hide();
}

// Writes the editable controls back into the report. Every send, XML view and close calls it
// first, so edits made in this showing are kept.
void TSendDocumentForm::StoreFields() {
  OXNFormReportData& r = *FReport;
  r.SetDescription(S(txtOpis->text()));
  r.SetYear(static_cast<uint16_t>(txtRok->value()));
  r.SetMonth(static_cast<uint16_t>(txtMiesiac->value()));
  const TDaneAutoryzujace d = AuthorisationData();
  r.Setda_NIP(d.NIP);
  r.Setda_ImiePierwsze(d.ImiePierwsze);
  r.Setda_Nazwisko(d.Nazwisko);
  r.Setda_PESEL(d.PESEL);
  r.Setda_DataUrodzenia(d.DataUrodzenia);
  r.Setda_Kwota(d.Kwota);
}

// The store is opened once a showing: its passwords are asked here, and signing takes the listed
// certificate, so no password is asked twice.
void TSendDocumentForm::LoadCertificates() {
  // The list and FCertificates are cleared and filled together, so a list row equals an index into
  // FCertificates; SendSignedDocument relies on this.
  listCertyfikaty->clear();
  FCertificates.clear();
  const TSendDocumentServices& services = SendDocumentServices();
  TCertificateListing listing;
  try {
    // No installed store service leaves the listing empty, so nothing is listed and no message is
    // shown.
    if (services.OpenCertificateStore) listing = services.OpenCertificateStore();
  } catch (const std::exception& e) {
    listing = {{}, {e.what()}};  // a store that cannot be opened lists nothing and says why
  }
  FCertificates = std::move(listing.Certificates);
  for (const TCertificate& c : FCertificates) listCertyfikaty->addItem(Q(CertificateEntryText(c)));
  // The first certificate is preselected, so a signed send has a choice even if the user picks
  // none.
  if (listCertyfikaty->count() > 0) listCertyfikaty->setCurrentRow(0);
  if (!listing.Errors.empty()) Prompts.Message("Certyfikaty", LeftOutCertificatesText(listing.Errors));
}

// ---- showing and layout ---------------------------------------------------------------------------------------

void TSendDocumentForm::DoBeforeShow() {
  // The autocomplete hooks for surname and first name are created anew on each showing and
  // released in DoClosed.
  FACNazwisko = std::make_unique<TVXACCustomEditControl>(txtNazwisko, "Nazwiska");
  FACImie = std::make_unique<TVXACCustomEditControl>(txtImiePierwsze, "Imiona");
  for (TVXACCustomEditControl* hook : {FACNazwisko.get(), FACImie.get()}) {
    hook->SetMode(amText | amPopup);
    hook->SetAutoAddText(true);
    hook->SetIgnoreCase(true);
    hook->SetMidStringFilter(false);
  }
  OXNFormReportData& r = *FReport;
  // A new report takes its year and month from the fields' context date when one is set
  // (non-zero). Its description comes from the form's scripts, or else from the symbol and period.
  if (r.NewReport) {
    const TDateTime context = r.Fields().GetContextDate();
    if (context != 0) {
      r.SetYear(static_cast<uint16_t>(YearOf(context)));
      r.SetMonth(static_cast<uint16_t>(MonthOf(context)));
    }
    std::string description = r.Scripts().GetFormDescription();
    if (description.empty())
      description = DefaultFormDescription(r.Definition().Header.ReportSymbol, r.Year(), r.Month());
    r.SetDescription(description);
  }
  LoadFields();
  LoadCertificates();
  SetUpControls();
  cmdSend->setText(FDeclaration->QualifiedSignMode() ? "Podpisz i wyślij" : "Wyślij");
  // When the report is already sent, the text below replaces this instruction text.
  ShowInfoText(
      "Sprawdź i uzupełnij dane.<br>Następnie naciśnij przycisk \"Wyślij\" by wysłać dokument do Urzędu "
      "Skarbowego.<br>Po wysłaniu dokument zostanie automatycznie zapisany.");
  if (r.Sent() && !r.UPOReceived())
    ShowInfoText("Dokument już był wysłany do Urzędu Skarbowego, ale nie odebrano Urzędowego Poświadczenia Odbioru");
  else if (r.Sent())
    ShowInfoText("Dokument już był wysłany do Urzędu Skarbowego oraz odebrano Urzędowe Poświadczenie Odbioru");
  EnableCommands();
  // The outcome flags are reset on every showing, so the modal result reflects only this showing.
  // FActivated is reset too, so the next showEvent centres the window again.
  FOdebranoUPO = false;
  FWyslano = false;
  FActivated = false;
}

// SetUpControls runs on every show. Centring and the receipt-only timer run only on the first show
// after DoBeforeShow.
void TSendDocumentForm::showEvent(QShowEvent* event) {
  OXNForm::showEvent(event);
  SetUpControls();
  if (FActivated) return;
  FActivated = true;
  // Opens in the middle of its owner, inside the work area.
  CenterOver(*this, OwnerForm());
  // The 100 ms delay lets the window appear before the receipt fetch takes over.
  if (FGetUPO) Timer1->start(100);
}

void TSendDocumentForm::DoClosed() {
  FACNazwisko.reset();
  FACImie.reset();
  FCertificates.clear();  // the listed keys are not kept past the showing
}

// Returns UIBridge::Guarded's answer for the step.
bool TSendDocumentForm::Guarded(const std::function<void()>& step) { return UIBridge::Guarded(this, step); }

// A close other than by "Zamknij" (Esc, the window manager) gives the result "Zamknij" would. While a send or
// a receipt fetch runs the window stays, and a running gateway call is aborted as "Przerwij" does.
bool TSendDocumentForm::CloseQuery() {
  // While busy, closing is refused. If a gateway call or a wait is running, it is aborted instead,
  // so the busy step can finish and clear FBusy.
  if (FBusy) {
    if (FCallRunning) AbortCall();
    return false;
  }
  // A result of 0 means CancelClick has not set one, as in an Esc or window-manager close. The
  // fields are then stored and the result is set the same way: 1 after a send or receipt, 2
  // otherwise.
  if (ModalResult() == 0 && FReport) {
    StoreFields();
    SetModalResult(FWyslano || FOdebranoUPO ? kModalOk : kModalCancel);
  }
  return true;
}

void TSendDocumentForm::keyPressEvent(QKeyEvent* event) {
  // During a send or receipt fetch, "Zamknij" is disabled, so Esc does nothing. During a gateway
  // call or wait, the button reads "Przerwij", so Esc aborts that call or wait.
  if (event->key() == Qt::Key_Escape && cmdCancel->isEnabled()) {
    cmdCancel->click();
    return;
  }
  OXNForm::keyPressEvent(event);
}

// Does nothing until SetReport has made a declaration. The mode is read back from the declaration
// after being set, so the declaration decides which panel shows.
void TSendDocumentForm::SetUpControls() {
  if (!FDeclaration) return;
  FDeclaration->SetQualifiedSignMode(rbCertyfikat->isChecked());
  const bool signedFiling = FDeclaration->QualifiedSignMode();
  pnlDaneAutoryzujace->setVisible(!signedFiling);
  pnlCertyfikaty->setVisible(signedFiling);
  // Panels stack from y = 8, each directly under the previous one. For example, with pnlDokument
  // 120 high and the method panel 70 high, the next panel lands at y = 198.
  int top = 8;
  for (QWidget* w : {static_cast<QWidget*>(pnlDokument), static_cast<QWidget*>(pnlMetodaAutoryzacji)}) {
    w->move(8, top);
    top += w->height();
  }
  for (QWidget* w : {static_cast<QWidget*>(pnlDaneAutoryzujace), static_cast<QWidget*>(pnlCertyfikaty),
                     static_cast<QWidget*>(pnlWysylka), static_cast<QWidget*>(pnlUPO), pnlInfo}) {
    // Only the hidden one of the authorisation and certificate panels is skipped. The status,
    // receipt and info panels are always placed, even before the window is visible.
    if (!w->isVisibleTo(this) && w != pnlInfo && w != pnlWysylka && w != pnlUPO) continue;
    w->move(8, top);
    top += w->height();
  }
  // The window as tall as its panels and buttons, cut to the work area (the panels then scroll).
  FPanels->setMinimumSize(kPanelWidth + 16, top);
  FPanels->resize(FPanels->width(), top);
  FScroll->updateGeometry();
  // The layout is activated first so that sizeHint() reflects the new minimum size of the panel
  // area.
  layout()->activate();
  const QSize wanted = sizeHint();
  // The width is fixed. The height may shrink below the hint, and FitIntoWorkArea cuts the window
  // to the screen while the panels scroll.
  setFixedWidth(wanted.width());
  setMaximumHeight(wanted.height());
  FitIntoWorkArea(*this, wanted);
  if (memoXml->isVisible()) {
    // The XML view covers the panel area from the top down to the bottom of the info panel.
    memoXml->setGeometry(0, 0, pnlInfo->width() + 8, pnlInfo->y() + pnlInfo->height());
    memoXml->raise();
  }
}

void TSendDocumentForm::CertyfikatClick() {
  // Visibility is set directly for an immediate switch. SetUpControls then stores the mode in the
  // declaration and restacks the panels.
  pnlCertyfikaty->setVisible(rbCertyfikat->isChecked());
  pnlDaneAutoryzujace->setVisible(!rbCertyfikat->isChecked());
  SetUpControls();
  cmdSend->setText(FDeclaration && FDeclaration->QualifiedSignMode() ? "Podpisz i wyślij" : "Wyślij");
}

void TSendDocumentForm::ShowInfoText(const std::string& text) {
  // The text goes into the HTML as is, so callers may embed markup such as <br>.
  txtInfoText->setHtml(Q("<p align=\"center\"><span style=\"font-size:9pt\"><b>" + text + "</b></span></p>"));
}

void TSendDocumentForm::EnableCommands() {
  // Send is offered only for an unsent report, and the receipt fetch only when the report is sent
  // but has no receipt yet.
  cmdSend->setEnabled(!FReport->Sent());
  cmdPobierzUPO->setEnabled(FReport->Sent() && !FReport->UPOReceived());
  cmdCancel->setEnabled(true);
}

// ---- commands ------------------------------------------------------------------------------------------------

void TSendDocumentForm::BeginCall() {
  // While a call or wait runs, the close button becomes "Przerwij" and stays enabled even during a
  // busy step.
  FCallRunning = true;
  cmdCancel->setText("Przerwij");
  cmdCancel->setEnabled(true);
}

void TSendDocumentForm::EndCall() {
  FCallRunning = false;
  cmdCancel->setText("Zamknij");
  // Once the call ends, the button stays disabled if a send or fetch is still busy, so the window
  // cannot be closed between two calls.
  cmdCancel->setEnabled(!FBusy);
}

template <class F>
auto TSendDocumentForm::CallGate(F call) -> decltype(call()) {
  // The guard's destructor runs EndCall even when RunResponsive rethrows the call's error.
  struct TCall {
    TSendDocumentForm* Form;
    ~TCall() { Form->EndCall(); }
  } running{this};
  BeginCall();
  return RunResponsive(std::move(call));
}

TSendHooks TSendDocumentForm::SendHooks() {
  TSendHooks hooks;
  hooks.Error = Prompts.Error;
  hooks.Message = Prompts.Message;
  // Each request binds a new gateway, and so a new FTransport, which is the one AbortCall aborts.
  // The lambda keeps the gate and a copy of the request for the worker thread.
  hooks.SendDocument = [this](const TSendDocument& request) {
    std::shared_ptr<GateServicePortType> gate = BindGate();
    return CallGate([gate, request] { return gate->sendDocument(request); });
  };
  hooks.SendUnsignDocument = [this](const TSendUnsignDocument& request) {
    std::shared_ptr<GateServicePortType> gate = BindGate();
    return CallGate([gate, request] { return gate->sendUnsignDocument(request); });
  };
  hooks.Now = [] { return Now(); };
  return hooks;
}

void TSendDocumentForm::AbortCall() {
  // Aborting the transport makes the running request fail, so RunResponsive rethrows and the step
  // ends through its guards. Quitting the wait loop ends a pause between receipt requests early.
  if (FTransport) FTransport->Abort();
  if (FWaitLoop) FWaitLoop->quit();
}

void TSendDocumentForm::CancelButtonClick() {
  // While a call or wait runs, the button aborts it; otherwise it closes the window with a result.
  if (FCallRunning) {
    AbortCall();
    return;
  }
  CancelClick();
}

void TSendDocumentForm::Wait(int ms) {
  // Wait(0) handles only the pending events; BeginBusy and PobierzUPO use it to repaint the
  // disabled buttons and new text.
  if (ms <= 0) {
    QCoreApplication::processEvents();
    return;
  }
  // "Przerwij" ends the wait; the next request of the aborted transport then fails at once.
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  // FWaitLoop points at this stack-local loop only while it runs, and is cleared before the loop
  // goes away.
  FWaitLoop = &loop;
  BeginCall();
  loop.exec();
  EndCall();
  FWaitLoop = nullptr;
}

void TSendDocumentForm::ShowXMLClick() {
  // Fields are stored first, so the XML shows the values currently in the edits.
  StoreFields();
  if (memoXml->isVisible()) {
    memoXml->hide();
    SetUpControls();
    cmdShowXML->setText("Pokaż XML");
    return;
  }
  // When the declaration cannot be built, BuildDeclaration's hooks report the problem and the XML
  // view stays hidden.
  if (!BuildDeclaration(*FDeclaration, AuthorisationData(), "Błąd kontroli danych", SendHooks())) return;
  memoXml->show();
  SetUpControls();
  memoXml->setPlainText(Q(FDeclaration->Xml()));
  cmdShowXML->setText("Ukryj XML");
}

void TSendDocumentForm::SendClick() {
  // Hides an open XML view first, because the view toggles off when it is already visible.
  if (memoXml->isVisible()) ShowXMLClick();
  if (FDeclaration->QualifiedSignMode()) {
    SendSignedDocument();
    return;
  }
  // In unsigned mode, a zero income amount needs a Yes before anything is sent.
  if (Kwota() != 0 ||
      Prompts.AskYesNo("Ograniczenie",
                       "Nie wpisano wartości przychodu z zeznania za poprzedni rok podatkowy, czy chcesz wysłać "
                       "zeznanie?"))
    SendUnsignedDocument();
}

bool TSendDocumentForm::RefuseSent() {
  // A sent report is never sent again; the box points the user to sending a copy.
  if (!FReport->Sent()) return false;
  Prompts.Error(
      "Dokument już był wysłany do Urzędu Skarbowego, dokumentu nie można wysłać go ponownie. Jeśli musisz wysłać "
      "dokument ponownie to zrób jego kopię (\"Zapisz jako\") i wyślij tą kopię.");
  return true;
}

void TSendDocumentForm::BeginBusy(bool send) {
  // FBusy blocks closing (CloseQuery). A send also disables the receipt button until
  // EnableCommands runs again.
  FBusy = true;
  cmdSend->setEnabled(false);
  cmdCancel->setEnabled(false);
  if (send) cmdPobierzUPO->setEnabled(false);
  Wait(0);
}

void TSendDocumentForm::EndSend(const std::string& sentText, const std::string& notSentText) {
  // FBusy is cleared before the buttons come back. When the receipt has arrived, the info text
  // left by the polling stays in place.
  FBusy = false;
  EnableCommands();
  if (FReport->Sent() && FReport->UPOReceived()) return;
  ShowInfoText(FReport->Sent() ? sentText : notSentText);
}

std::unique_ptr<GateServicePortType> TSendDocumentForm::BindGate() {
  const TSendDocumentServices& services = SendDocumentServices();
  // A missing service, or one that answers null, falls back to a libcurl transport.
  FTransport = services.GateTransport ? services.GateTransport() : nullptr;
  if (!FTransport) FTransport = std::make_shared<TCurlGateTransport>();
  return GetGateServicePortType(services.GateAddress, FTransport);
}

void TSendDocumentForm::SendSignedDocument() {
  StoreFields();
  if (RefuseSent()) return;
  // An empty list ends the step before the window goes busy, and so does a row with no matching
  // certificate.
  if (listCertyfikaty->count() == 0) {
    Prompts.Error("Magazyn osobisty certyfikatów jest pusty, nie ma certyfikatu którym można podpisać dokument.");
    return;
  }
  const int selected = listCertyfikaty->currentRow();
  if (selected < 0 || static_cast<size_t>(selected) >= FCertificates.size()) {
    Prompts.Error("Nie wybrano certyfikatu do podpisu.");
    return;
  }
  // The chosen certificate's hash is copied before the busy state begins.
  const std::string hash = FCertificates[static_cast<size_t>(selected)].Hash;
  ShowInfoText("Trwa wysyłanie dokumentu do Urzędu Skarbowego.<br>Proszę czekać ...");
  BeginBusy(true);
  struct TRestore {
    TSendDocumentForm* Form;
    // The guard's destructor ends the busy state and sets the info text on every exit from here
    // on: a failed send, a thrown error, or a finished receipt fetch.
    ~TRestore() {
      Form->EndSend("Dokument został wysłany, ale nie pobrano Urzędowego Poświadczenia Odbioru, spróbuj je odebrać "
                    "później.",
                    "Nie udało się wysłać dokumentu.");
    }
  } restore{this};

  if (!SendSignedDeclaration(*FReport, *FDeclaration, AuthorisationData(), FCertificates, hash, SendHooks())) return;
  LoadFields();
  FWyslano = true;
  // PobierzUPO saves and restores FBusy, so the send stays busy until this guard's EndSend.
  if (FReport->Sent()) PobierzUPO(3);
}

void TSendDocumentForm::SendUnsignedDocument() {
  StoreFields();
  if (RefuseSent()) return;
  // The authorisation data are checked before any busy state; errors appear in a message box and
  // nothing is sent.
  const std::string errors = AuthorisationErrors(AuthorisationData());
  if (!errors.empty()) {
    Prompts.Message("Błąd kontroli danych", errors);
    return;
  }
  ShowInfoText("Trwa wysyłanie dokumentu do Urzędu Skarbowego.<br>Proszę czekać ...");
  BeginBusy(true);
  struct TRestore {
    TSendDocumentForm* Form;
    ~TRestore() {
      Form->EndSend("Dokument został wysłany, ale nie pobrano Urzędowego Poświadczenia Odbioru.",
                    "Nie udało się wysłać dokumentu.<br>");
    }
  } restore{this};

  if (!SendUnsignedDeclaration(*FReport, *FDeclaration, AuthorisationData(), SendHooks())) return;
  LoadFields();
  FWyslano = true;
  // PobierzUPO itself refuses when the send produced no reference number.
  PobierzUPO(6);
}

TReceiptPollingHooks TSendDocumentForm::PollingHooks(GateServicePortType& gate) {
  TReceiptPollingHooks hooks;
  hooks.ShowInfoText = [this](const std::string& text) { ShowInfoText(text); };
  hooks.LoadFields = [this] { LoadFields(); };
  hooks.Wait = [this](int ms) { Wait(ms); };
  // The gate is captured by reference, so these hooks are valid only while the gate in PobierzUPO
  // lives, which is during its PollReceipt call.
  hooks.RequestUPO = [this, &gate](const TRequestUPO& request) {
    return CallGate([&gate, request] { return gate.requestUPO(request); });
  };
  hooks.Now = [] { return Now(); };
  hooks.IntervalMs = SendDocumentServices().ReceiptPollIntervalMs;
  return hooks;
}

void TSendDocumentForm::PobierzUPO(int limit) {
  // Without a reference number from the gateway, there is no receipt to request.
  if (FReport->RefId().empty()) {
    Prompts.Error("Nie wysłano jeszcze dokumentu.");
    return;
  }
  // A fetch started inside a send finds FBusy already true and restores it on exit. The send's
  // guard then clears it, not this fetch.
  const bool wasBusy = FBusy;
  FBusy = true;
  ShowInfoText("Pobieram Urzędowe Poświadczenie Odbioru.");
  cmdSend->setEnabled(false);
  cmdCancel->setEnabled(false);
  Wait(0);
  struct TRestore {
    TSendDocumentForm* Form;
    bool WasBusy;
    ~TRestore() {
      Form->FBusy = WasBusy;
      Form->EnableCommands();
    }
  };
  {
    // The guard restores FBusy and the buttons even when PollReceipt throws. The gate is destroyed
    // at the end of this block, before any close.
    TRestore restore{this, wasBusy};
    std::unique_ptr<GateServicePortType> gate = BindGate();
    PollReceipt(*FReport, limit, FDeclaration->QualifiedSignMode(), FReport->Year(), PollingHooks(*gate));
    // The flag is set whenever PollReceipt returns without throwing.
    FOdebranoUPO = true;
  }
  // In receipt-only mode, the window closes after the fetch with a result of 1.
  if (FGetUPO) CancelClick();
}

void TSendDocumentForm::PobierzUPOClick() { PobierzUPO(1); }

void TSendDocumentForm::CancelClick() {
  // Fields are stored first, so edits survive even a plain close. A send or receipt in this
  // showing gives 1, otherwise 2.
  StoreFields();
  SetModalResult(FWyslano || FOdebranoUPO ? kModalOk : kModalCancel);
  close();
}

}  // namespace kv
