/*
 * Lets the user view and edit a filled form's properties in a four-tab dialog, with every edit
 * going through a TFormProperties value set (FProperties) rather than straight into the form. The
 * caller runs SetReport first, which binds the dialog to the form's database and decides which
 * tabs may show. Before each showing, DoBeforeShow fills FProperties from the form and copies it
 * into the controls with FShowing set, so their change signals are ignored. Afterwards each user
 * edit writes one field back through the handlers made in Connect. "Zapisz" writes FProperties
 * into the form, and DoClosed recalculates the form however the dialog was closed.
 */
#include "pitwizard/OXNFormPropertiesFrm.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "bridge/QtBridge.h"
#include "controls/XmlHighlighter.h"
#include "core/Clock.h"
#include "core/FlagScope.h"
#include "dbforms/InfoFrm.h"
#include "filled/FormReportData.h"
#include "pitwizard/RecordInputFrm.h"

namespace kv::pit {

namespace {

// Day 0 of TDateTime: every date here is a count of days from it, and this minimum date is what
// the optional date boxes show as blank.
const QDate kDateZero(1899, 12, 30);

using UIBridge::Q;  // the one conversion of the program's texts for the window
std::string S(const QString& s) { return s.toStdString(); }

// A date and time as the dialog shows it read-only ("2010-05-04 13:30:00"); empty for no date.
QString DateTimeText(TDateTime value) {
  // Anything before day 1 counts as no date, so both 0 and negative values give an empty text.
  if (value < 1) return {};
  // The whole part gives the day and the fraction gives the time, e.g. 40302.5625 splits into
  // 40302 days and 0.5625 × 86400000 = 48600000 ms, which is 13:30:00.
  const double days = std::floor(value);
  // Rounding to whole milliseconds keeps a fraction stored as 0.56249999 from showing one second
  // early; a day's 86400000 ms fits in an int.
  const auto msecs = static_cast<int>(std::lround((value - days) * 86400000.0));
  return QDateTime(kDateZero.addDays(static_cast<qint64>(days)), QTime(0, 0).addMSecs(msecs))
      .toString("yyyy-MM-dd HH:mm:ss");
}

// Makes a line edit for values the dialog only shows: it takes no focus, so Tab skips it, and its
// background uses the window colour so it reads as not editable.
QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setStyleSheet("QLineEdit { background: palette(window); }");
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

TOptionalDateEdit::TOptionalDateEdit(QWidget* parent) : QDateEdit(parent) {
  // The empty state relies on the minimum date equal to day 0 together with the special value
  // text, which Qt shows whenever the box holds its minimum.
  setDisplayFormat("yyyy-MM-dd");
  setCalendarPopup(true);
  setMinimumDate(kDateZero);
  setSpecialValueText(" ");  // the minimum, the empty date, shows blank
  setDate(kDateZero);
}

// Whole days from day 0, so a blank box gives 0 and 2010-05-04 gives 40302; the time of day is
// never part of the result.
TDateTime TOptionalDateEdit::Value() const { return static_cast<TDateTime>(kDateZero.daysTo(date())); }

void TOptionalDateEdit::SetValue(TDateTime value) {
  // Values below 1 blank the box; otherwise the fraction is dropped, so 40302.75 shows 2010-05-04
  // and reads back as 40302.
  setDate(value < 1 ? kDateZero : kDateZero.addDays(static_cast<qint64>(std::floor(value))));
}

// ---------------------------------------------------------------------------------------------------

TOXNFormPropertiesForm::TOXNFormPropertiesForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree, bool topLevel)
    : OXNForm(dbo, aOwner, autoFree, topLevel), FProperties(Today()) {
  // The tabs are built once here; their contents are filled later by ShowValues, and their
  // visibility is set by SetReport and DoBeforeShow.
  setWindowTitle(QString::fromUtf8("Właściwości formularza"));
  auto* outer = new QVBoxLayout(this);
  tabPages = new QTabWidget(this);
  outer->addWidget(tabPages);

  // "Dane podstawowe"
  tabDanePodstawowe = new QWidget;
  {
    auto* form = new QFormLayout(tabDanePodstawowe);
    txtIdentyfikator = ReadOnlyEdit(tabDanePodstawowe);
    txtSymbol = ReadOnlyEdit(tabDanePodstawowe);
    txtOpis = new QLineEdit(tabDanePodstawowe);
    txtRok = new QSpinBox(tabDanePodstawowe);
    // The year spin box rejects anything outside 1000-2100 and the month spin box anything outside
    // 1-12, so out-of-range stored values are clamped when shown.
    txtRok->setRange(1000, 2100);
    txtMiesiac = new QSpinBox(tabDanePodstawowe);
    txtMiesiac->setRange(1, 12);
    chkWydrukowany = new QCheckBox(QString::fromUtf8("Wydrukowany"), tabDanePodstawowe);
    dtpDataWydruku = new TOptionalDateEdit(tabDanePodstawowe);
    dtpCzasWydruku = new QTimeEdit(tabDanePodstawowe);
    dtpCzasWydruku->setDisplayFormat("HH:mm:ss");
    form->addRow(QString::fromUtf8("Identyfikator:"), txtIdentyfikator);
    form->addRow(QString::fromUtf8("Symbol:"), txtSymbol);
    form->addRow(QString::fromUtf8("Opis:"), txtOpis);
    auto* period = new QHBoxLayout;
    period->addWidget(txtRok);
    period->addSpacing(12);
    period->addWidget(new QLabel(QString::fromUtf8("Miesiąc:"), tabDanePodstawowe));
    period->addWidget(txtMiesiac);
    period->addStretch();
    form->addRow(QString::fromUtf8("Rok:"), period);
    form->addRow(QString(), chkWydrukowany);
    auto* stamp = new QHBoxLayout;
    stamp->addWidget(dtpDataWydruku);
    stamp->addWidget(dtpCzasWydruku);
    stamp->addStretch();
    form->addRow(QString::fromUtf8("Data i czas wydruku:"), stamp);
  }
  tabPages->addTab(tabDanePodstawowe, QString::fromUtf8("Dane podstawowe"));

  // "Faktura/rachunek"
  tabFaktura = new QWidget;
  {
    auto* grid = new QGridLayout(tabFaktura);
    auto* dane = new QGroupBox(QString::fromUtf8(" Dane podstawowe "), tabFaktura);
    auto* daneForm = new QFormLayout(dane);
    txtKontrahent = ReadOnlyEdit(dane);
    // A contractor's name shows whole.
    txtKontrahent->setMinimumWidth(txtKontrahent->fontMetrics().horizontalAdvance(kLongName) + 12);
    txtSumaNetto = new TMoneyBox(dane, true);
    txtSumaVAT = new TMoneyBox(dane, true);
    txtSumaBrutto = new TMoneyBox(dane, true);
    daneForm->addRow(QString::fromUtf8("Nazwa kontrahenta:"), txtKontrahent);
    daneForm->addRow(QString::fromUtf8("Suma netto:"), txtSumaNetto);
    daneForm->addRow(QString::fromUtf8("Suma VAT:"), txtSumaVAT);
    daneForm->addRow(QString::fromUtf8("Suma brutto:"), txtSumaBrutto);

    auto* waluta = new QGroupBox(QString::fromUtf8(" Waluta "), tabFaktura);
    auto* walutaForm = new QFormLayout(waluta);
    cmbWaluta = new QComboBox(waluta);
    cmbWaluta->setEditable(true);
    for (const char* c : kFormPropertiesCurrencies) cmbWaluta->addItem(QString::fromUtf8(c));
    // The exchange rate uses the Polish locale, so it shows a decimal comma with four places and
    // no thousands separator; it starts at 1 until ShowValues sets the stored rate.
    txtKursWaluty = new QDoubleSpinBox(waluta);
    txtKursWaluty->setDecimals(4);
    txtKursWaluty->setRange(0, 1e9);
    txtKursWaluty->setLocale(QLocale(QLocale::Polish, QLocale::Poland));
    txtKursWaluty->setGroupSeparatorShown(false);
    txtKursWaluty->setValue(1);
    dtpDataKursuWaluty = new TOptionalDateEdit(waluta);
    txtBruttoWPLN = new TMoneyBox(waluta, true);
    txtNettoWPLN = new TMoneyBox(waluta, true);
    txtVATWPLN = new TMoneyBox(waluta, true);
    walutaForm->addRow(QString::fromUtf8("Waluta:"), cmbWaluta);
    walutaForm->addRow(QString::fromUtf8("Kurs waluty:"), txtKursWaluty);
    walutaForm->addRow(QString::fromUtf8("Data kursu waluty:"), dtpDataKursuWaluty);
    walutaForm->addRow(QString::fromUtf8("Suma brutto w PLN:"), txtBruttoWPLN);
    walutaForm->addRow(QString::fromUtf8("Suma netto w PLN:"), txtNettoWPLN);
    walutaForm->addRow(QString::fromUtf8("Suma VAT w PLN:"), txtVATWPLN);

    auto* zaplata = new QGroupBox(QString::fromUtf8(" Zapłata "), tabFaktura);
    auto* zaplataForm = new QFormLayout(zaplata);
    txtFormaPlatnosci = ReadOnlyEdit(zaplata);
    dtpTerminZaplaty = new TOptionalDateEdit(zaplata);
    // The payment due date is shown only; no handler writes it back.
    dtpTerminZaplaty->setEnabled(false);
    chkZaplacone = new QCheckBox(QString::fromUtf8("Faktura zapłacona w całości"), zaplata);
    txtZaplaconeKwota = new TMoneyBox(zaplata);
    txtPozostajeDoZaplaty = new TMoneyBox(zaplata, true);
    dtpDataZaplaty = new TOptionalDateEdit(zaplata);
    memUwagi = new QPlainTextEdit(zaplata);
    memUwagi->setTabChangesFocus(true);
    // At least three text lines high plus a margin.
    memUwagi->setMinimumHeight(memUwagi->fontMetrics().lineSpacing() * 3 + 12);
    zaplataForm->addRow(QString::fromUtf8("Forma płatności:"), txtFormaPlatnosci);
    zaplataForm->addRow(QString::fromUtf8("Termin zapłaty:"), dtpTerminZaplaty);
    zaplataForm->addRow(QString(), chkZaplacone);
    zaplataForm->addRow(QString::fromUtf8("Kwota zapłacona:"), txtZaplaconeKwota);
    zaplataForm->addRow(QString::fromUtf8("Pozostaje do zapłaty:"), txtPozostajeDoZaplaty);
    zaplataForm->addRow(QString::fromUtf8("Data zapłaty:"), dtpDataZaplaty);
    zaplataForm->addRow(QString::fromUtf8("Uwagi:"), memUwagi);

    grid->addWidget(dane, 0, 0);
    grid->addWidget(waluta, 1, 0);
    // The payment group takes the right column across both rows, beside the basic data and
    // currency groups stacked on the left.
    grid->addWidget(zaplata, 0, 1, 2, 1);
  }
  tabPages->addTab(tabFaktura, QString::fromUtf8("Faktura/rachunek"));

  // "e-Deklaracja": the form's filing state, shown only.
  tabEDeklaracja = new QWidget;
  {
    auto* form = new QFormLayout(tabEDeklaracja);
    chkWyslany = new QCheckBox(QString::fromUtf8("Wysłany"), tabEDeklaracja);
    chkWyslany->setEnabled(false);
    txtStatus = ReadOnlyEdit(tabEDeklaracja);
    txtOpisStatusu = ReadOnlyEdit(tabEDeklaracja);
    txtRefId = ReadOnlyEdit(tabEDeklaracja);
    chkOdebrano = new QCheckBox(QString::fromUtf8("Odebrano potwierdzenie"), tabEDeklaracja);
    chkOdebrano->setEnabled(false);
    txtDataWysylki = ReadOnlyEdit(tabEDeklaracja);
    memUPO = new QPlainTextEdit(tabEDeklaracja);
    memUPO->setReadOnly(true);
    memUPO->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The highlighter is parented to the text document, so it lives and dies with memUPO.
    new TXmlHighlighter(memUPO->document());
    txtDataPotwierdzenia = ReadOnlyEdit(tabEDeklaracja);
    form->addRow(QString(), chkWyslany);
    form->addRow(QString::fromUtf8("Status wysyłki:"), txtStatus);
    form->addRow(QString::fromUtf8("Opis statusu:"), txtOpisStatusu);
    form->addRow(QString::fromUtf8("Identyfikator wiadomości:"), txtRefId);
    form->addRow(QString(), chkOdebrano);
    form->addRow(QString::fromUtf8("Data i czas wysyłki:"), txtDataWysylki);
    form->addRow(QString::fromUtf8("Treść potwierdzenia odbioru:"), memUPO);
    form->addRow(QString::fromUtf8("Data i czas odbioru potwierdzenia:"), txtDataPotwierdzenia);
  }
  tabPages->addTab(tabEDeklaracja, QString::fromUtf8("e-Deklaracja"));

  // "Dane autoryzujące"
  tabDaneAutoryzujace = new QWidget;
  {
    auto* form = new QFormLayout(tabDaneAutoryzujace);
    txtNIP = new QLineEdit(tabDaneAutoryzujace);
    txtPESEL = new QLineEdit(tabDaneAutoryzujace);
    txtKwotaPrzychodu = new TMoneyBox(tabDaneAutoryzujace);
    txtImie = new QLineEdit(tabDaneAutoryzujace);
    txtNazwisko = new QLineEdit(tabDaneAutoryzujace);
    dtpDataUrodzenia = new TOptionalDateEdit(tabDaneAutoryzujace);
    form->addRow(QString::fromUtf8("NIP:"), txtNIP);
    form->addRow(QString::fromUtf8("PESEL:"), txtPESEL);
    form->addRow(QString::fromUtf8("Kwota przychodu z poprzedniego zeznania:"), txtKwotaPrzychodu);
    form->addRow(QString::fromUtf8("Imię (pierwsze):"), txtImie);
    form->addRow(QString::fromUtf8("Nazwisko:"), txtNazwisko);
    form->addRow(QString::fromUtf8("Data urodzenia:"), dtpDataUrodzenia);
    auto* note = new QLabel(QString::fromUtf8("Dane używane przy przesyłaniu e-Deklaracji bez podpisu "
                                              "kwalifikowanego.\nDo formularzy tych należą: PIT-28, PIT-36, "
                                              "PIT-36L, PIT-37, PIT-38 i PIT-39."),
                            tabDaneAutoryzujace);
    note->setWordWrap(true);
    // A row with only the widget spans the whole form width, so the note is not squeezed into the
    // field column.
    form->addRow(note);
  }
  tabPages->addTab(tabDaneAutoryzujace, QString::fromUtf8("Dane autoryzujące"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  cmdSave = new QPushButton(QString::fromUtf8("Zapisz"), this);
  cmdSave->setDefault(true);
  cmdCancel = new QPushButton(QString::fromUtf8("Anuluj"), this);
  buttons->addWidget(cmdSave);
  buttons->addWidget(cmdCancel);
  outer->addLayout(buttons);
  // Connecting comes last, after every control the handlers refer to exists.
  Connect();
}

void TOXNFormPropertiesForm::Connect() {
  auto& v = FProperties;
  // Wraps each handler so it does nothing while FShowing is set, which stops ShowValues and
  // ShowPayment from writing displayed values back as if the user had edited them.
  const auto edit = [this](auto apply) {
    return [this, apply](auto&&... args) {
      if (!FShowing) apply(args...);
    };
  };
  // The handlers capture v by reference to the FProperties member, which lives as long as the
  // dialog and its connections.
  connect(txtOpis, &QLineEdit::textChanged, this, edit([&v](const QString& t) { v.Edit().Opis = S(t); }));
  connect(txtRok, &QSpinBox::valueChanged, this, edit([&v](int x) { v.Edit().Rok = x; }));
  connect(txtMiesiac, &QSpinBox::valueChanged, this, edit([&v](int x) { v.Edit().Miesiac = x; }));
  connect(chkWydrukowany, &QCheckBox::toggled, this, edit([&v](bool x) { v.Edit().Wydrukowany = x; }));
  // Date handlers ignore the QDate passed and read the box's Value(), so a blank box stores 0
  // rather than the minimum date.
  connect(dtpDataWydruku, &QDateEdit::dateChanged, this,
          edit([this](QDate) { FProperties.Edit().DataWydruku = dtpDataWydruku->Value(); }));
  connect(dtpCzasWydruku, &QTimeEdit::timeChanged, this,
          edit([&v](QTime t) { v.Edit().CzasWydruku = t.msecsSinceStartOfDay() / 86400000.0; }));
  connect(cmbWaluta, &QComboBox::currentTextChanged, this, edit([&v](const QString& t) { v.Edit().Waluta = S(t); }));
  connect(txtKursWaluty, &QDoubleSpinBox::valueChanged, this, edit([&v](double x) { v.Edit().KursWaluty = x; }));
  connect(dtpDataKursuWaluty, &QDateEdit::dateChanged, this,
          edit([this](QDate) { FProperties.Edit().DataKursuWaluty = dtpDataKursuWaluty->Value(); }));
  connect(dtpDataZaplaty, &QDateEdit::dateChanged, this,
          edit([this](QDate) { FProperties.Edit().DataZaplaty = dtpDataZaplaty->Value(); }));
  connect(memUwagi, &QPlainTextEdit::textChanged, this,
          edit([this] { FProperties.Edit().Uwagi = S(memUwagi->toPlainText()); }));
  // The payment rules: the tick as the user clicks it, the paid amount as it is typed.
  connect(chkZaplacone, &QCheckBox::clicked, this, edit([this](bool x) {
            // clicked fires only on user clicks, not on setChecked, so ShowPayment refreshing the
            // tick cannot re-enter this handler; the rules may change the amount, the amount left
            // and the date, which ShowPayment then shows.
            FProperties.SetZaplacone(x);
            ShowPayment();
          }));
  connect(txtZaplaconeKwota, &QLineEdit::textEdited, this, edit([this](const QString&) {
            // textEdited fires only when the user types, so the rules run on every keystroke while
            // SetValue from ShowPayment goes unheard.
            FProperties.SetZaplaconeKwota(txtZaplaconeKwota->Value());
            ShowPayment();
          }));
  connect(txtNIP, &QLineEdit::textChanged, this, edit([&v](const QString& t) { v.Edit().NIP = S(t); }));
  connect(txtPESEL, &QLineEdit::textChanged, this, edit([&v](const QString& t) { v.Edit().PESEL = S(t); }));
  connect(txtImie, &QLineEdit::textChanged, this, edit([&v](const QString& t) { v.Edit().Imie = S(t); }));
  connect(txtNazwisko, &QLineEdit::textChanged, this, edit([&v](const QString& t) { v.Edit().Nazwisko = S(t); }));
  connect(txtKwotaPrzychodu, &QLineEdit::textChanged, this,
          edit([this](const QString&) { FProperties.Edit().KwotaPrzychodu = txtKwotaPrzychodu->Value(); }));
  connect(dtpDataUrodzenia, &QDateEdit::dateChanged, this,
          edit([this](QDate) { FProperties.Edit().DataUrodzenia = dtpDataUrodzenia->Value(); }));
  // Save and cancel are not wrapped by edit, so they work even while values are being shown.
  connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSaveClick(); });
  connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancelClick(); });
}

void TOXNFormPropertiesForm::SetReport(OXNFormReportData* report, TFormFilingKind builder) {
  FReport = report;
  // A null report is allowed: the pages are then chosen as for a non-invoice, and the database
  // owner is left as it was.
  if (report) SetDBOwner(report->DBOwner);
  FPages = FormPropertiesPages(report && report->RaportJestFakturą(), builder);
  // Only these two tabs are set here; the invoice tab is set in DoBeforeShow together with the
  // choice of the opening page.
  tabPages->setTabVisible(tabPages->indexOf(tabEDeklaracja), FPages.EDeklaracja);
  tabPages->setTabVisible(tabPages->indexOf(tabDaneAutoryzujace), FPages.DaneAutoryzujace);
}

void TOXNFormPropertiesForm::DoBeforeShow() {
  // FProperties is refilled from the form on every showing, so edits from a cancelled earlier
  // showing do not carry over.
  if (FReport) FProperties.Fill(*FReport);
  ShowValues();
  tabPages->setTabVisible(tabPages->indexOf(tabFaktura), FPages.Faktura);
  // An invoice opens on its invoice tab; anything else opens on the basic data tab.
  tabPages->setCurrentWidget(FPages.Faktura ? tabFaktura : tabDanePodstawowe);
}

void TOXNFormPropertiesForm::ShowValues() {
  // FShowing stays true until this scope ends and then gets its old value back, so nested
  // ShowPayment leaves it true here.
  const TFlagScope showing(FShowing, true);
  const TFormPropertiesValues& v = FProperties.Values();
  txtIdentyfikator->setText(Q(v.Identyfikator));
  txtSymbol->setText(Q(v.Symbol));
  txtOpis->setText(Q(v.Opis));
  txtRok->setValue(v.Rok);
  txtMiesiac->setValue(v.Miesiac);
  chkWydrukowany->setChecked(v.Wydrukowany);
  dtpDataWydruku->SetValue(v.DataWydruku);
  // Turns the day fraction back into a time, e.g. 0.5625 gives 13:30:00.
  dtpCzasWydruku->setTime(QTime(0, 0).addMSecs(static_cast<int>(std::lround(v.CzasWydruku * 86400000.0))));
  txtKontrahent->setText(Q(v.Kontrahent));
  txtSumaNetto->SetValue(v.SumaNetto);
  txtSumaVAT->SetValue(v.SumaVAT);
  txtSumaBrutto->SetValue(v.SumaBrutto);
  cmbWaluta->setCurrentText(Q(v.Waluta));
  txtKursWaluty->setValue(v.KursWaluty);
  dtpDataKursuWaluty->SetValue(v.DataKursuWaluty);
  txtBruttoWPLN->SetValue(v.BruttoWPLN);
  txtNettoWPLN->SetValue(v.NettoWPLN);
  txtVATWPLN->SetValue(v.VATWPLN);
  txtFormaPlatnosci->setText(Q(v.FormaPlatnosci));
  dtpTerminZaplaty->SetValue(v.TerminZaplaty);
  memUwagi->setPlainText(Q(v.Uwagi));
  chkWyslany->setChecked(v.Wyslany);
  // A status of 0 shows as an empty box rather than "0".
  txtStatus->setText(v.StatusWysylki ? QString::number(v.StatusWysylki) : QString());
  txtOpisStatusu->setText(Q(v.OpisStatusu));
  txtRefId->setText(Q(v.IdentyfikatorWiadomosci));
  chkOdebrano->setChecked(v.OdebranoPotwierdzenie);
  txtDataWysylki->setText(DateTimeText(v.DataWysylki));
  memUPO->setPlainText(Q(v.TrescPotwierdzenia));
  txtDataPotwierdzenia->setText(DateTimeText(v.DataPotwierdzenia));
  txtNIP->setText(Q(v.NIP));
  txtPESEL->setText(Q(v.PESEL));
  txtKwotaPrzychodu->SetValue(v.KwotaPrzychodu);
  txtImie->setText(Q(v.Imie));
  txtNazwisko->setText(Q(v.Nazwisko));
  dtpDataUrodzenia->SetValue(v.DataUrodzenia);
  // Long texts in read-only boxes show from their beginning.
  for (QLineEdit* e : findChildren<QLineEdit*>())
    if (e->isReadOnly()) e->setCursorPosition(0);
  ShowPayment();
}

void TOXNFormPropertiesForm::ShowPayment() {
  // Called from the payment handlers on its own, so it sets FShowing itself.
  const TFlagScope showing(FShowing, true);
  const TFormPropertiesValues& v = FProperties.Values();
  chkZaplacone->setChecked(v.Zaplacone);
  // The box being typed in keeps the user's text unless a rule set another amount.
  if (std::abs(txtZaplaconeKwota->Value() - v.ZaplaconeKwota) >= 0.005 || !txtZaplaconeKwota->hasFocus())
    txtZaplaconeKwota->SetValue(v.ZaplaconeKwota);
  txtPozostajeDoZaplaty->SetValue(v.PozostajeDoZaplaty);
  dtpDataZaplaty->SetValue(v.DataZaplaty);
}

void TOXNFormPropertiesForm::cmdSaveClick() {
  // When a foreign currency lacks its rate date, anything but Yes keeps the dialog open with
  // nothing written.
  if (FProperties.RateDateMissing() &&
      ShowInfo(DBOwner(), this, kFormPropertiesRateDateHeader, kFormPropertiesRateDateText, {btYes, btNo},
               pctExclamation, true) != drYes)
    return;
  // The result is set before writing, so it is already OK while the form is being updated.
  SetModalResult(mrOK);
  // Whether the authorisation fields are written depends on whether their tab was allowed for this
  // form.
  if (FReport) FProperties.Write(*FReport, FPages.DaneAutoryzujace);
  close();
}

void TOXNFormPropertiesForm::cmdCancelClick() {
  // Cancelling writes nothing into the form; the FProperties edits are discarded at the next Fill.
  SetModalResult(mrCancel);
  close();
}

void TOXNFormPropertiesForm::DoClosed() {
  // Runs on both Save and Cancel, so the form is always recalculated when the dialog closes.
  if (FReport) FReport->ReCalc();
}

}  // namespace kv::pit
