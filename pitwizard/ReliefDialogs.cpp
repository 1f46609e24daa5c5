/*
 * Builds the relief dialogs on TRecordInputForm: the rehabilitation relief, plus two donation
 * dialogs that share a base template. Each constructor lays out its boxes and binds amount and
 * text boxes to record members through AddMoney, AddText and MoneyElement, so the base's tables
 * handle loading and storing. Radio groups sit outside those tables and are handled by
 * LoadOwnControls or only signal a change. A donation constructor must create the client layout
 * and assign both amount boxes before AddRecipient and Validate rely on them.
 */
#include "pitwizard/ReliefDialogs.h"

#include <QGroupBox>
#include <QVBoxLayout>

namespace kv::pit {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Adds a captioned group box to Layout and returns a new form layout inside it, to which the
// caller adds rows.
QFormLayout* Group(QWidget* owner, QBoxLayout* layout, const char* caption) {
  auto* box = new QGroupBox(U(caption), owner);
  layout->addWidget(box);
  return new QFormLayout(box);
}

// Row labels for the twelve monthly elements of FLeki; index 0 is January.
const char* const kMonths[12] = {"Styczeń:",  "Luty:",     "Marzec:",   "Kwiecień:", "Maj:",        "Czerwiec:",
                                 "Lipiec:",   "Sierpień:", "Wrzesień:", "Październik:", "Listopad:", "Grudzień:"};

}  // namespace

// ---- The rehabilitation relief ----------------------------------------------------------------------------

TUlgaRehabilitacyjna_InputForm::TUlgaRehabilitacyjna_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Ulga rehabilitacyjna"));
  using R = TUlgaRehabilitacyjna;
  // Two columns: the left holds the name, the person group and the expenses, and the right holds
  // the monthly medicine amounts.
  auto* columns = new QHBoxLayout(ClientArea());
  auto* left = new QVBoxLayout;
  columns->addLayout(left);
  auto* top = new QFormLayout;
  left->addLayout(top);
  AddTextBelowLabel(top, "Nadaj nazwę temu odliczeniu:", &R::FNazwa);
  auto* who = new QGroupBox(U(" Kto jest osobą niepełnosprawną? "), this);
  auto* whoLayout = new QVBoxLayout(who);
  const char* const items[2] = {"Podatnik", "Osoba na utrzymaniu"};
  for (size_t i = 0; i < 2; ++i) {
    rgOsoba[i] = new QRadioButton(U(items[i]), who);
    whoLayout->addWidget(rgOsoba[i]);
    // The income box is enabled only while the dependent person is chosen, and each user click
    // reports a change.
    connect(rgOsoba[i], &QRadioButton::clicked, this, [this] {
      if (Loading()) return;
      txtDochodOsoby->setEnabled(rgOsoba[1]->isChecked());
      Changed();
    });
  }
  rgOsoba[0]->setChecked(true);
  left->addWidget(who);
  auto* form = Group(this, left, "Wydatki");
  // Kept as a member for enabling and for Validate; the table still loads and stores it while
  // disabled.
  txtDochodOsoby = AddMoney(form, "Dochód osoby niepełnosprawnej:", &R::FDochodOsobyNaUtrzymaniu);
  AddMoneyRows(form, {{"Opłacenie przewodników osób niepełnosprawnych:", &R::FPrzewodnicy},
                      {"Utrzymanie psa przewodnika:", &R::FPiesPrzewodnik},
                      {"Używanie samochodu:", &R::FUzywanieSamochodu},
                      {"Inne wydatki:", &R::FInneWydatki}});
  left->addStretch(1);
  auto* leki = Group(this, columns, "Wydatki na zakup leków zapisanych przez specjalistę (cała kwota)");
  // Box m is bound to FLeki[m], so the row for m = 2 reads and writes FLeki[2].
  for (size_t m = 0; m < 12; ++m) leki->addRow(U(kMonths[m]), MoneyElement(&R::FLeki, m));
  // Starts disabled to match the default choice of the taxpayer; LoadOwnControls syncs it again
  // after loading.
  txtDochodOsoby->setEnabled(false);
}

void TUlgaRehabilitacyjna_InputForm::LoadOwnControls() {
  // A value of 1 selects the dependent person; any other value selects the taxpayer.
  rgOsoba[dbo->FOsobaNiepelnosprawna == 1 ? 1 : 0]->setChecked(true);
  txtDochodOsoby->setEnabled(rgOsoba[1]->isChecked());
}

bool TUlgaRehabilitacyjna_InputForm::Validate(std::string& msg) {
  msg.clear();
  // Reads the box, not the record, so unsaved input is checked, and only when the dependent person
  // is chosen.
  if (rgOsoba[1]->isChecked() && txtDochodOsoby->Value() > TUlgaRehabilitacyjna::LimitDochoduOsoby)
    msg = "Dochód osoby będącej na utrzymaniu nie może przekraczać 9120 zł, ulga nie będzie uwzględniona.";
  return msg.empty();
}

// ---- The donations ----------------------------------------------------------------------------------------

template <class R>
TDarowiznaBaseInputForm<R>::TDarowiznaBaseInputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm<R>(aOwner, autoFree, topLevel) {}

template <class R>
void TDarowiznaBaseInputForm<R>::AddRecipient() {
  // The static_cast assumes the subclass constructor has already set a QVBoxLayout on ClientArea.
  auto* layout = static_cast<QVBoxLayout*>(this->ClientArea()->layout());
  auto* form = Group(this, layout, "Dane obdarowanego");
  // Held as members so Validate can check them; stores save the trimmed text.
  txtNazwa = this->AddText(form, "Nazwa:", &R::FNazwa);
  txtKraj = this->AddText(form, "Kraj:", &R::FKraj);
  txtMiejscowosc = this->AddText(form, "Miejscowość:", &R::FMiejscowosc);
  txtUlica = this->AddText(form, "Ulica:", &R::FUlica);
  txtNumerDomu = this->AddText(form, "Numer domu:", &R::FNumerDomu);
  txtNumerLokalu = this->AddText(form, "Numer lokalu:", &R::FNumerLokalu);
  txtKodPocztowy = this->AddText(form, "Kod pocztowy:", &R::FKodPocztowy);
  txtPoczta = this->AddText(form, "Poczta:", &R::FPoczta);
}

template <class R>
bool TDarowiznaBaseInputForm<R>::Validate(std::string& msg) {
  // Required fields in the order they are reported; street and flat number may be empty.
  const struct {
    const QLineEdit* FEdit;
    const char* FMessage;
  } required[] = {{txtNazwa, "Nie wpisano nazwy obdarowanego."},
                  {txtKraj, "Nie wpisano kraju obdarowanego."},
                  {txtMiejscowosc, "Nie wpisano miejscowości obdarowanego."},
                  {txtNumerDomu, "Nie wpisano numeru domu obdarowanego."},
                  {txtKodPocztowy, "Nie wpisano kodu pocztowego obdarowanego."},
                  {txtPoczta, "Nie wpisano poczty obdarowanego."}};
  msg.clear();
  // The amount check comes first: a taxpayer amount of 0 with a spouse amount of 50 passes it.
  if (txtDarowiznaPodatnik->Value() == 0 && txtDarowiznaMalzonek->Value() == 0) {
    msg = NoAmountMessage();
    return false;
  }
  // The first field that is empty after trimming decides the message, so a field holding only
  // spaces fails.
  for (const auto& r : required)
    if (r.FEdit->text().trimmed().isEmpty()) {
      msg = r.FMessage;
      return false;
    }
  return true;
}

TDarowizna_InputForm::TDarowizna_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TDarowiznaBaseInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Darowizna"));
  using R = TDarowiznaPrzelew;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* cel = new QGroupBox(U(" Cel darowizny "), this);
  auto* celLayout = new QVBoxLayout(cel);
  const char* const items[2] = {"Na cele pożytku publicznego i kultu religijnego (limitowane)",
                                "Na cele charytatywno-opiekuńcze Kościołów (nielimitowane)"};
  for (size_t i = 0; i < 2; ++i) {
    rgCel[i] = new QRadioButton(U(items[i]), cel);
    celLayout->addWidget(rgCel[i]);
    // The purpose choice only reports a change here.
    connect(rgCel[i], &QRadioButton::clicked, this, [this] { Changed(); });
  }
  rgCel[0]->setChecked(true);
  layout->addWidget(cel);
  auto* amounts = Group(this, layout, "Kwota darowizny");
  txtDarowiznaPodatnik = AddMoney(amounts, "Podatnik:", &R::FKwotaPodatnik);
  txtDarowiznaMalzonek = AddMoney(amounts, "Małżonek:", &R::FKwotaMalzonek);
  AddRecipient();
}

TDarowiznaKrew_InputForm::TDarowiznaKrew_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TDarowiznaBaseInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Krew/osocze"));
  using R = TDarowiznaKrew;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* amounts = Group(this, layout, "Ilość oddanej krwi lub osocza (litry)");
  // The litre amounts use ordinary amount boxes bound to the FKrew members.
  txtDarowiznaPodatnik = AddMoney(amounts, "Podatnik:", &R::FKrewPodatnik);
  txtDarowiznaMalzonek = AddMoney(amounts, "Małżonek:", &R::FKrewMalzonek);
  AddRecipient();
}

// The template's member definitions live in this file, so these instantiations emit them for the
// two record types.
template class TDarowiznaBaseInputForm<TDarowiznaPrzelew>;
template class TDarowiznaBaseInputForm<TDarowiznaKrew>;

}  // namespace kv::pit
