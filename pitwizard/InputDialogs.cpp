/*
 * Builds two dialogs over records, the child and the business activity, each a TFormInputForm
 * whose constructor lays out its Qt widgets. LoadControls copies the record held in dbo into the
 * widgets, and StoreControls copies the widgets back into it. In the child dialog, a finished
 * PESEL fills in the birth date. Its month check boxes recompute the relief amounts through
 * ChildRelief unless the taxpayer chooses to enter the amounts by hand. In the business dialog,
 * the choice of tax form and activity form decides through ApplyLayout which groups show, and
 * Recalculate derives the income, share and lump-sum totals from the entered amounts. Dates travel
 * as whole day counts from kDateZero.
 */
#include "pitwizard/InputDialogs.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "bridge/QtBridge.h"
#include "core/DateUtils.h"
#include "pitwizard/core/PITInputRules.h"
#include "vx/PESEL.h"

namespace kv::pit {
namespace {

// Day 0 of the record's day numbers; day 36526 falls on 2000-01-01.
const QDate kDateZero(1899, 12, 30);

using UIBridge::Q;  // the one conversion of the program's texts for the window
// Trimming means a field holding only spaces reads as empty, which Validate and the stored record
// rely on.
std::string S(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// The labels of the child's check groups: the whole year, then the months.
const char* const kMonths[13] = {"cały rok", "styczeń",  "luty",     "marzec",   "kwiecień",
                                  "maj",      "czerwiec", "lipiec",   "sierpień", "wrzesień",
                                  "październik", "listopad", "grudzień"};

// The lump-sum rates of the business dialog, in the order of the record's revenues.
const char* const kRates[TDzialalnosc_InputForm::RateCount] = {"3%", "5,5%", "8,5%", "10%", "17%", "20%"};

}  // namespace

// ---- The child dialog -----------------------------------------------------------------------------------

TDziecko_InputForm::TDziecko_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TFormInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(QString::fromUtf8("Dziecko"));
  auto* layout = new QVBoxLayout(ClientArea());
  auto* form = new QFormLayout;
  txtPESEL = new QLineEdit(this);
  txtImie = new QLineEdit(this);
  txtNazwisko = new QLineEdit(this);
  txtDataUrodzenia = new QDateEdit(this);
  txtDataUrodzenia->setDisplayFormat("yyyy-MM-dd");
  txtDataUrodzenia->setCalendarPopup(true);
  form->addRow(QString::fromUtf8("PESEL:"), txtPESEL);
  form->addRow(QString::fromUtf8("Imię:"), txtImie);
  form->addRow(QString::fromUtf8("Nazwisko:"), txtNazwisko);
  form->addRow(QString::fromUtf8("Data urodzenia:"), txtDataUrodzenia);
  layout->addLayout(form);
  for (QLineEdit* e : {txtPESEL, txtImie, txtNazwisko}) Track(e);
  // The PESEL is read only when editing finishes, so a half-typed number never touches the birth
  // date.
  connect(txtPESEL, &QLineEdit::editingFinished, this, [this] { PESELExit(); });
  connect(txtDataUrodzenia, &QDateEdit::dateChanged, this, [this] { Changed(); });

  auto* groups = new QHBoxLayout;
  // Each entry pairs a group caption with the member array it fills, so one loop builds both the
  // taxpayer and the spouse groups.
  const struct {
    const char* caption;
    std::array<QCheckBox*, 13>* items;
  } kGroups[] = {{" Podatnik ", &chkgPodatnik}, {" Małżonek ", &chkgMalzonek}};
  for (const auto& g : kGroups) {
    auto* box = new QGroupBox(QString::fromUtf8(g.caption), this);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < 13; ++i) {
      QCheckBox* c = new QCheckBox(QString::fromUtf8(kMonths[i]), box);
      (*g.items)[static_cast<size_t>(i)] = c;
      // The whole-year box sits alone at row 0, column 0, and months fill two columns of six. For
      // example, July (i = 7) lands at row 1, column 1, and December (i = 12) at row 6, column 1.
      grid->addWidget(c, i == 0 ? 0 : 1 + (i - 1) % 6, i == 0 ? 0 : (i - 1) / 6);
      connect(c, &QCheckBox::clicked, this, [this] {
        if (Loading()) return;
        // Each click recomputes both amounts from all 26 boxes; RecomputeAmounts does nothing
        // while the amounts are entered by hand.
        RecomputeAmounts();
        Changed();
      });
    }
    groups->addWidget(box);
  }
  layout->addLayout(groups);

  chkOkreslKwotySamodzielnie = new QCheckBox(QString::fromUtf8("Określ kwoty odliczenia samodzielnie"), this);
  layout->addWidget(chkOkreslKwotySamodzielnie);
  connect(chkOkreslKwotySamodzielnie, &QCheckBox::clicked, this, [this] {
    if (Loading()) return;
    ApplyReadOnly();
    // Switching back to computed amounts discards the hand-entered values, while switching to
    // manual keeps the current ones as a starting point.
    if (!chkOkreslKwotySamodzielnie->isChecked()) RecomputeAmounts();
    Changed();
  });
  auto* amounts = new QFormLayout;
  txtPodatnikOdliczenie = new TMoneyBox(this);
  txtMalzonekOdliczenie = new TMoneyBox(this);
  amounts->addRow(QString::fromUtf8("Kwota odliczenia podatnika:"), txtPodatnikOdliczenie);
  amounts->addRow(QString::fromUtf8("Kwota odliczenia małżonka:"), txtMalzonekOdliczenie);
  Track(txtPodatnikOdliczenie);
  Track(txtMalzonekOdliczenie);
  layout->addLayout(amounts);
  // The manual box starts unchecked, so the amount boxes start read-only.
  ApplyReadOnly();
}

// The amount boxes are editable only in manual mode, and NoFocus also keeps Tab from stopping on
// them while they are computed.
void TDziecko_InputForm::ApplyReadOnly() {
  const bool ro = !chkOkreslKwotySamodzielnie->isChecked();
  for (TMoneyBox* b : {txtPodatnikOdliczenie, txtMalzonekOdliczenie}) {
    b->setReadOnly(ro);
    b->setFocusPolicy(ro ? Qt::NoFocus : Qt::StrongFocus);
  }
}

// It returns early in manual mode so that typed amounts survive a month click. Otherwise box 0
// feeds the whole-year flags and boxes 1 to 12 feed Fp/Fm[0..11].
void TDziecko_InputForm::RecomputeAmounts() {
  if (chkOkreslKwotySamodzielnie->isChecked()) return;
  TChildMonths months;
  months.FPodatnikCalyRok = chkgPodatnik[0]->isChecked();
  months.FMalzonekCalyRok = chkgMalzonek[0]->isChecked();
  for (int m = 0; m < 12; ++m) {
    months.Fp[m] = chkgPodatnik[static_cast<size_t>(m + 1)]->isChecked();
    months.Fm[m] = chkgMalzonek[static_cast<size_t>(m + 1)]->isChecked();
  }
  const TChildRelief r = ChildRelief(months);
  txtPodatnikOdliczenie->SetValue(r.FPodatnik);
  txtMalzonekOdliczenie->SetValue(r.FMalzonek);
}

// Only a valid PESEL overwrites the date, taking its year, month and day from the number.
void TDziecko_InputForm::PESELExit() {
  TPESEL pesel;
  try {
    pesel.SetPESELStr(S(txtPESEL));
    if (!pesel.FIsValid) return;
    txtDataUrodzenia->setDate(QDate(pesel.GetYear(), pesel.GetMonth(), pesel.GetDay()));
  } catch (const std::exception&) {
    // Text that is no PESEL leaves the birth date as it is.
  }
}

void TDziecko_InputForm::InitNew() { dbo->FDataUrodzenia = EncodeDate(2000, 1, 1); }

void TDziecko_InputForm::LoadControls() {
  txtPESEL->setText(Q(dbo->FPESEL));
  txtImie->setText(Q(dbo->FImie));
  txtNazwisko->setText(Q(dbo->FNazwisko));
  // The floor drops any time-of-day fraction; for example, 36526.75 becomes 36526 days after
  // 1899-12-30, which is 2000-01-01.
  txtDataUrodzenia->setDate(kDateZero.addDays(static_cast<qint64>(std::floor(dbo->FDataUrodzenia))));
  chkgPodatnik[0]->setChecked(dbo->FPodatnikCalyRok);
  chkgMalzonek[0]->setChecked(dbo->FMalzonekCalyRok);
  for (int m = 0; m < 12; ++m) {
    chkgPodatnik[static_cast<size_t>(m + 1)]->setChecked(dbo->Fp[m]);
    chkgMalzonek[static_cast<size_t>(m + 1)]->setChecked(dbo->Fm[m]);
  }
  // The stored amounts are loaded as they are, without recomputing. ApplyReadOnly is then called
  // because setChecked does not emit clicked, so the click handler would not sync editability.
  chkOkreslKwotySamodzielnie->setChecked(dbo->FOkreslKwoteSamodzielnie);
  txtPodatnikOdliczenie->SetValue(dbo->FPodatnikOdliczenie);
  txtMalzonekOdliczenie->SetValue(dbo->FMalzonekOdliczenie);
  ApplyReadOnly();
}

void TDziecko_InputForm::StoreControls() {
  dbo->FPESEL = S(txtPESEL);
  dbo->FImie = S(txtImie);
  dbo->FNazwisko = S(txtNazwisko);
  // This is the inverse of the load step and always stores a whole day count.
  dbo->FDataUrodzenia = static_cast<double>(kDateZero.daysTo(txtDataUrodzenia->date()));
  dbo->FPodatnikCalyRok = chkgPodatnik[0]->isChecked();
  dbo->FMalzonekCalyRok = chkgMalzonek[0]->isChecked();
  for (int m = 0; m < 12; ++m) {
    dbo->Fp[m] = chkgPodatnik[static_cast<size_t>(m + 1)]->isChecked();
    dbo->Fm[m] = chkgMalzonek[static_cast<size_t>(m + 1)]->isChecked();
  }
  dbo->FOkreslKwoteSamodzielnie = chkOkreslKwotySamodzielnie->isChecked();
  dbo->FPodatnikOdliczenie = txtPodatnikOdliczenie->Value();
  dbo->FMalzonekOdliczenie = txtMalzonekOdliczenie->Value();
}

// A non-empty PESEL is checked on its own, and the names are required only when no PESEL is given.
// Only the first failing rule's message is returned, and an empty msg means valid.
bool TDziecko_InputForm::Validate(std::string& msg) {
  msg.clear();
  if (!S(txtPESEL).empty()) {
    TPESEL pesel;
    bool valid = false;
    try {
      pesel.SetPESELStr(S(txtPESEL));
      valid = pesel.FIsValid;
    } catch (const std::exception&) {
      valid = false;
    }
    if (!valid) msg = "Numer PESEL dziecka nie jest prawidłowy.";
  } else if (S(txtNazwisko).empty()) {
    msg = "Nie podano nazwiska dziecka.";
  } else if (S(txtImie).empty()) {
    msg = "Nie podano imienia dziecka.";
  }
  return msg.empty();
}

// ---- The business dialog --------------------------------------------------------------------------------

TDzialalnosc_InputForm::TDzialalnosc_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TFormInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(QString::fromUtf8("Działalność gospodarcza"));
  auto* layout = new QVBoxLayout(ClientArea());
  auto* radios = new QHBoxLayout;
  auto* rgTax = new QGroupBox(QString::fromUtf8(" Forma opodatkowania "), this);
  auto* rgTaxLayout = new QVBoxLayout(rgTax);
  // Index 0 is the scale, 1 the flat 19 % and 2 the lump sum, the same indices FormaOpodatkowania
  // returns and LoadControls and StoreControls map to FRyczalt and FPodatekLiniowy.
  const char* const taxItems[3] = {"Skala podatkowa (zasady ogólne)", "Podatek liniowy 19%",
                                   "Ryczałt od przychodów ewidencjonowanych"};
  for (size_t i = 0; i < 3; ++i) {
    rgFormaOpodatkowania[i] = new QRadioButton(QString::fromUtf8(taxItems[i]), rgTax);
    rgTaxLayout->addWidget(rgFormaOpodatkowania[i]);
  }
  auto* rgForm = new QGroupBox(QString::fromUtf8(" Forma działalności "), this);
  auto* rgFormLayout = new QVBoxLayout(rgForm);
  const char* const formItems[2] = {"Działalność jednoosobowa", "Spółka osób fizycznych"};
  for (size_t i = 0; i < 2; ++i) {
    rgFormaDzialalnosci[i] = new QRadioButton(QString::fromUtf8(formItems[i]), rgForm);
    rgFormLayout->addWidget(rgFormaDzialalnosci[i]);
  }
  radios->addWidget(rgTax);
  radios->addWidget(rgForm);
  layout->addLayout(radios);
  // A choice in either radio group marks the record changed and re-lays out the groups at once.
  for (QRadioButton* r : rgFormaOpodatkowania)
    connect(r, &QRadioButton::clicked, this, [this] {
      Changed();
      ApplyLayout();
    });
  for (QRadioButton* r : rgFormaDzialalnosci)
    connect(r, &QRadioButton::clicked, this, [this] {
      Changed();
      ApplyLayout();
    });

  grpDaneFirmy = new QGroupBox(QString::fromUtf8("Dane firmy"), this);
  auto* firm = new QFormLayout(grpDaneFirmy);
  txtNazwaPracodawcy = new QLineEdit(this);
  txtRodzajDzialalnosci = new QLineEdit(this);
  txtRegon = new QLineEdit(this);
  txtNIP = new QLineEdit(this);
  txtMiejsceProwadzenia = new QLineEdit(this);
  firm->addRow(QString::fromUtf8("Nazwa firmy:"), txtNazwaPracodawcy);
  firm->addRow(QString::fromUtf8("Rodzaj działalności:"), txtRodzajDzialalnosci);
  firm->addRow(QString::fromUtf8("REGON:"), txtRegon);
  lblNIP = new QLabel(QString::fromUtf8("NIP spółki:"), this);
  firm->addRow(lblNIP, txtNIP);
  firm->addRow(QString::fromUtf8("Miejsce prowadzenia:"), txtMiejsceProwadzenia);
  layout->addWidget(grpDaneFirmy);
  for (QLineEdit* e : {txtNazwaPracodawcy, txtRodzajDzialalnosci, txtRegon, txtNIP, txtMiejsceProwadzenia}) Track(e);

  // Each group is appended to the main layout when it is made, so the order of these calls is the
  // order the groups stack in.
  auto group = [&](QGroupBox*& box, const char* caption) {
    box = new QGroupBox(QString::fromUtf8(caption), this);
    layout->addWidget(box);
    return new QFormLayout(box);
  };
  // Read-only boxes hold derived values and are not passed to Track.
  auto money = [&](QFormLayout* f, const QString& label, bool readOnly) {
    auto* b = new TMoneyBox(this, readOnly);
    f->addRow(label, b);
    if (!readOnly) Track(b);
    return b;
  };
  QFormLayout* f = group(grpDochodFirmy, "Dochód firmy");
  txtPrzychod = money(f, QString::fromUtf8("Przychód:"), false);
  txtKoszty = money(f, QString::fromUtf8("Koszty:"), false);
  txtDochod = money(f, QString::fromUtf8("Dochód:"), true);
  f = group(grpDochodPodatnika, "Dochód podatnika");
  // The share is entered as a percentage, while the record keeps a fraction; for example, 25 on
  // screen is 0.25 in FUdzial.
  txtUdzial = money(f, QString::fromUtf8("Udział (%):"), false);
  txtPrzychodPodatnika = money(f, QString::fromUtf8("Przychód:"), true);
  txtKosztyPodatnika = money(f, QString::fromUtf8("Koszty:"), true);
  txtDochodPodatnika = money(f, QString::fromUtf8("Dochód:"), true);
  f = group(grpRyczaltFirmy, "Przychód firmy w przekroju stawek ryczałtu");
  for (size_t i = 0; i < RateCount; ++i)
    txtPrzychodStawka[i] = money(f, QString::fromUtf8("Przychód %1:").arg(QString::fromUtf8(kRates[i])), false);
  txtRyczaltSuma = money(f, QString::fromUtf8("Razem:"), true);
  f = group(grpRyczaltPodatnika, "Przychód podatnika w przekroju stawek ryczałtu");
  txtUdzialRyczalt = money(f, QString::fromUtf8("Udział (%):"), false);
  for (size_t i = 0; i < RateCount; ++i)
    txtPrzychodPodatnikaStawka[i] =
        money(f, QString::fromUtf8("Przychód %1:").arg(QString::fromUtf8(kRates[i])), true);
  txtRyczaltPodatnikaSuma = money(f, QString::fromUtf8("Razem:"), true);
  // Checking a default in each group gives the first ApplyLayout a choice to act on.
  rgFormaOpodatkowania[0]->setChecked(true);
  rgFormaDzialalnosci[0]->setChecked(true);
  ApplyLayout();
}

// Returns the index of the checked button, or -1 when none is checked.
int TDzialalnosc_InputForm::FormaOpodatkowania() const {
  for (size_t i = 0; i < rgFormaOpodatkowania.size(); ++i)
    if (rgFormaOpodatkowania[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

int TDzialalnosc_InputForm::FormaDzialalnosci() const {
  for (size_t i = 0; i < rgFormaDzialalnosci.size(); ++i)
    if (rgFormaDzialalnosci[i]->isChecked()) return static_cast<int>(i);
  return -1;
}

// These pointers into the current record let Load and Store walk the six rate revenues in one
// loop; they are only valid while dbo points to that record.
std::array<double*, TDzialalnosc_InputForm::RateCount> TDzialalnosc_InputForm::Rates() const {
  return {&dbo->FPrzychod3, &dbo->FPrzychod55, &dbo->FPrzychod85,
          &dbo->FPrzychod10, &dbo->FPrzychod17, &dbo->FPrzychod20};
}

// Under the scale or the flat rate the firm income shows, under the lump sum the rate revenues
// show. A partnership adds the matching taxpayer-share group and the NIP row.
void TDzialalnosc_InputForm::ApplyLayout() {
  const bool lump = FormaOpodatkowania() == 2;
  const bool partnership = FormaDzialalnosci() == 1;
  grpDochodFirmy->setVisible(!lump);
  grpDochodPodatnika->setVisible(!lump && partnership);
  grpRyczaltFirmy->setVisible(lump);
  grpRyczaltPodatnika->setVisible(lump && partnership);
  txtNIP->setVisible(partnership);
  lblNIP->setVisible(partnership);
  // The groups stack in the layout; the window takes the height of what shows, at most the work area's
  // (its content then scrolls).
  if (layout() != nullptr) layout()->activate();
  FitIntoWorkArea(*this, sizeHint());
}

void TDzialalnosc_InputForm::InitNew() {
  dbo->FRyczalt = dbo->FPodatekLiniowy = dbo->FSpolka = false;
  rgFormaOpodatkowania[0]->setChecked(true);
  rgFormaDzialalnosci[0]->setChecked(true);
  ApplyLayout();
}

void TDzialalnosc_InputForm::LoadControls() {
  // If both flags are set, the lump sum wins over the flat rate.
  rgFormaOpodatkowania[dbo->FRyczalt ? 2 : dbo->FPodatekLiniowy ? 1 : 0]->setChecked(true);
  rgFormaDzialalnosci[dbo->FSpolka ? 1 : 0]->setChecked(true);
  txtNazwaPracodawcy->setText(Q(dbo->FNazwa));
  txtRodzajDzialalnosci->setText(Q(dbo->FRodzajDzialalnosci));
  txtRegon->setText(Q(dbo->FREGON));
  txtNIP->setText(Q(dbo->FNIP));
  txtMiejsceProwadzenia->setText(Q(dbo->FMiejsceProwadzenia));
  txtPrzychod->SetValue(dbo->FPrzychod);
  txtKoszty->SetValue(dbo->FKoszty);
  txtDochod->SetValue(dbo->Dochod());
  txtUdzial->SetValue(dbo->FUdzial * 100);
  // The one FUdzial value is shown in both share boxes, so switching the tax form keeps the share.
  txtUdzialRyczalt->SetValue(dbo->FUdzial * 100);
  txtPrzychodPodatnika->SetValue(dbo->PrzychodPodatnika());
  txtKosztyPodatnika->SetValue(dbo->KosztyPodatnika());
  txtDochodPodatnika->SetValue(dbo->PrzychodPodatnika() - dbo->KosztyPodatnika());
  const auto rates = Rates();
  for (size_t i = 0; i < RateCount; ++i) txtPrzychodStawka[i]->SetValue(*rates[i]);
  txtRyczaltSuma->SetValue(dbo->PrzychodRazem());
  for (size_t i = 0; i < RateCount; ++i)
    txtPrzychodPodatnikaStawka[i]->SetValue(Round2(*rates[i] * dbo->FUdzial));
  // Recalculate rederives every read-only box from the input boxes just loaded, replacing the
  // values set from the record above.
  Recalculate();
  ApplyLayout();
}

void TDzialalnosc_InputForm::StoreControls() {
  const int tax = FormaOpodatkowania();
  dbo->FRyczalt = tax == 2;
  dbo->FPodatekLiniowy = tax == 1;
  dbo->FSpolka = FormaDzialalnosci() == 1;
  dbo->FNazwa = S(txtNazwaPracodawcy);
  dbo->FRodzajDzialalnosci = S(txtRodzajDzialalnosci);
  dbo->FREGON = S(txtRegon);
  dbo->FNIP = S(txtNIP);
  dbo->FMiejsceProwadzenia = S(txtMiejsceProwadzenia);
  dbo->FPrzychod = txtPrzychod->Value();
  dbo->FKoszty = txtKoszty->Value();
  // The share is read only from a group that shows. For a sole proprietorship neither share group
  // shows, so FUdzial keeps its previous value.
  if (grpDochodPodatnika->isVisibleTo(this)) dbo->FUdzial = txtUdzial->Value() / 100;
  const auto rates = Rates();
  // The rate revenues are stored whatever tax form is chosen.
  for (size_t i = 0; i < RateCount; ++i) *rates[i] = txtPrzychodStawka[i]->Value();
  if (grpRyczaltPodatnika->isVisibleTo(this)) dbo->FUdzial = txtUdzialRyczalt->Value() / 100;
}

// The share is passed as the on-screen percentage. Each rate's taxpayer part is rounded to cents
// before summing, so the total is the sum of the rounded parts. For example, 1000 at 3 % and 500
// at 17 % with a 40 % share give parts of 400 and 200, a firm total of 1500 and a taxpayer total
// of 600.
void TDzialalnosc_InputForm::Recalculate() {
  txtDochod->SetValue(txtPrzychod->Value() - txtKoszty->Value());
  const TShareAmounts share = PartnerShare(txtPrzychod->Value(), txtKoszty->Value(), txtUdzial->Value());
  txtPrzychodPodatnika->SetValue(share.FPrzychod);
  txtKosztyPodatnika->SetValue(share.FKoszty);
  txtDochodPodatnika->SetValue(share.FDochod);
  double firm = 0, mine = 0;
  for (size_t i = 0; i < RateCount; ++i) {
    firm += txtPrzychodStawka[i]->Value();
    const double part = Round2(txtPrzychodStawka[i]->Value() * txtUdzialRyczalt->Value() / 100);
    txtPrzychodPodatnikaStawka[i]->SetValue(part);
    mine += part;
  }
  txtRyczaltSuma->SetValue(firm);
  txtRyczaltPodatnikaSuma->SetValue(mine);
}

}  // namespace kv::pit
