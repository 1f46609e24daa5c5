/*
 * Builds the wizard's income dialogs on TRecordInputForm. Each constructor lays out its controls
 * in ClientArea and binds amount and text boxes to the record's fields through member pointers,
 * passed to the base class's helpers. Income boxes are built with Computed from lambdas that read
 * the current values of the revenue and cost boxes. Controls the helpers do not bind, such as
 * radio groups, check boxes and the country combo, are moved between record and controls in the
 * LoadOwnControls and StoreOwnControls overrides. Several dialogs add a help page beside the
 * controls.
 */
#include "pitwizard/IncomeDialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <algorithm>

namespace kv::pit {
namespace {

// Converts the UTF-8 Polish literals of this file to QString.
QString U(const char* s) { return QString::fromUtf8(s); }

// A group box with a form layout, added to Layout.
QFormLayout* Group(QWidget* owner, QVBoxLayout* layout, const char* caption) {
  // The form layout is installed on the box, so rows added to it appear inside the group frame.
  auto* box = new QGroupBox(U(caption), owner);
  layout->addWidget(box);
  return new QFormLayout(box);
}

// A radio group of Items, added to Layout; each click runs OnClick.
template <size_t N>
std::array<QRadioButton*, N> RadioGroup(QWidget* owner, QVBoxLayout* layout, const char* caption,
                                        const char* const (&items)[N], std::function<void()> onClick) {
  // Radio buttons with the same parent box are exclusive by default in Qt. clicked fires only on a
  // user click, not on setChecked, so loading or InitNew never runs OnClick. Items must hold at
  // least one entry, because the first button is checked.
  auto* box = new QGroupBox(U(caption), owner);
  auto* inner = new QVBoxLayout(box);
  std::array<QRadioButton*, N> buttons{};
  for (size_t i = 0; i < N; ++i) {
    buttons[i] = new QRadioButton(U(items[i]), box);
    inner->addWidget(buttons[i]);
    QObject::connect(buttons[i], &QRadioButton::clicked, owner, onClick);
  }
  buttons[0]->setChecked(true);
  layout->addWidget(box);
  return buttons;
}

}  // namespace

// ---- PIT-11 -----------------------------------------------------------------------------------------------

TPIT_11_18_InputForm::TPIT_11_18_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("PIT-11"));
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  // Kept so Validate can require the employer's name.
  txtNazwaPracodawcy =
      AddTextBelowLabel(top, "Wpisz nazwę przychodu (np. nazwa pracodawcy):", &TPIT_11_40::FNazwa);

  auto* box = new QGroupBox(U("Dochody wykazane w informacji PIT-11"), this);
  auto* grid = new QGridLayout(box);
  layout->addWidget(box);
  // Column headings take grid row 0, so the income rows start at grid row 1.
  const char* const heads[] = {"Źródło przychodu", "Przychód", "Koszty", "Dochód", "Zaliczka"};
  for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(U(heads[c]), box), 0, c);
  using R = TPIT_11_40;
  // Each row: the source, its revenue, costs (none: nullptr) and advance; the income is computed.
  struct TRow {
    const char* FLabel;
    double R::*FPrzychod;
    double R::*FKoszty;
    double R::*FZaliczka;
  };
  const TRow rows[] = {
      {"Stosunek pracy", &R::FPrzychodPraca, &R::FKosztyPraca, &R::FZaliczkaPraca},
      {"Stosunek pracy (art. 22 ust. 9 pkt 1-3)", &R::FPrzychodyPracaAr22, &R::FKosztyPracaNieLimitowane, nullptr},
      {"Członkostwo w spółdzielni", &R::FPrzychodSpoldzielnia, nullptr, &R::FZaliczkaSpoldzielnia},
      {"Emerytury i renty zagraniczne", &R::FPrzychodEmeryturyZagraniczne, nullptr,
       &R::FZaliczkaEmeryturyZagraniczne},
      {"Areszt śledczy, zakład karny", &R::FPrzychodAreszt, nullptr, &R::FZaliczkaAreszt},
      {"Świadczenia z Funduszu Pracy", &R::FPrzychodFP, nullptr, &R::FZaliczkaFP},
      {"Umowy zlecenia i o dzieło", &R::FPrzychodZlecenia, &R::FKosztyZlecenia, &R::FZaliczkaZlecenia},
      {"Członkostwo w radach nadzorczych (PIT-R)", &R::FPrzychodPITR, &R::FKosztyPITR, &R::FZaliczkaPITR},
      {"Prawa majątkowe", &R::FPrzychodPrawa, &R::FKosztyPrawa, &R::FZaliczkaPrawa},
      {"Umowa aktywizacyjna", &R::FPrzychodAktywizacyjna, &R::FKosztyAktywizacyjna, &R::FZaliczkaAktywizacyjna},
      {"Inne źródła", &R::FPrzychodInne, nullptr, &R::FZaliczkaInne},
  };
  // The index of boxes matches the index in rows, and the costs entry is nullptr for a row without
  // costs.
  std::vector<std::array<TMoneyBox*, 2>> boxes;  // revenue and costs of each row
  int line = 1;
  for (const TRow& row : rows) {
    grid->addWidget(new QLabel(U(row.FLabel), box), line, 0);
    TMoneyBox* p = Money(row.FPrzychod);
    TMoneyBox* k = row.FKoszty != nullptr ? Money(row.FKoszty) : nullptr;
    grid->addWidget(p, line, 1);
    if (k != nullptr) grid->addWidget(k, line, 2);
    boxes.push_back({p, k});
    if (row.FZaliczka != nullptr) grid->addWidget(Money(row.FZaliczka), line, 4);
    ++line;
  }
  // These pointers depend on the order of rows: the first two entries must be the two employment
  // rows.
  txt35 = boxes[0][0];
  txt36 = boxes[0][1];
  txt40 = boxes[1][0];
  txt41 = boxes[1][1];
  // The employment income (box 37) takes both of its rows; the others one row each.
  txt37 = Computed([this] { return txt35->Value() - txt36->Value() + txt40->Value() - txt41->Value(); });
  // The computed box sits only on grid row 1, and grid row 2's income cell stays empty. For
  // example, 5000 - 1000 + 2000 - 500 = 5500.
  grid->addWidget(txt37, 1, 3);
  // boxes[i] lies on grid row i + 1 because of the heading row, so i = 2, the cooperative row,
  // goes to row 3. The lambda captures the box pointers by value, and a missing costs box counts
  // as 0.
  for (size_t i = 2; i < boxes.size(); ++i) {
    TMoneyBox* p = boxes[i][0];
    TMoneyBox* k = boxes[i][1];
    TMoneyBox* income = Computed([p, k] { return p->Value() - (k != nullptr ? k->Value() : 0.0); });
    grid->addWidget(income, static_cast<int>(i) + 1, 3);
  }

  auto* zus = Group(this, layout, "Składki");
  AddMoneyRows(zus, {{"Składki na ubezpieczenia społeczne:", &R::FZUSSpoleczne},
                     {"Składki na ubezpieczenia społeczne za granicą:", &R::FZUSSpoleczneZagranica},
                     {"Składka na ubezpieczenie zdrowotne:", &R::FZUSZdrowotne},
                     {"Składka na ubezpieczenie zdrowotne za granicą:", &R::FZUSZdrowotneZagranica}});
  auto* other = Group(this, layout, "Koszty uzyskania przychodu");
  const char* const costs[4] = {"Koszty zwykłe (jeden stosunek pracy)",
                                "Koszty z kilku stosunków pracy jednocześnie",
                                "Koszty podwyższone (dojazd z innej miejscowości)",
                                "Koszty podwyższone z kilku stosunków pracy"};
  // The four check boxes act as one exclusive choice that may also be left empty. Checking one
  // unchecks the others, and setChecked does not emit clicked, so that does not loop. Unchecking
  // the checked box leaves none checked.
  for (size_t i = 0; i < 4; ++i) {
    chk[i] = new QCheckBox(U(costs[i]), this);
    other->addRow(chk[i]);
    connect(chk[i], &QCheckBox::clicked, this, [this, i] {
      if (Loading()) return;
      Changed();
      if (chk[i]->isChecked())
        for (size_t j = 0; j < 4; ++j)
          if (j != i) chk[j]->setChecked(false);
    });
  }
  chkDodatekZaRozlake = new QCheckBox(
      U("Był wypłacany dodatek za rozłąkę lub zwrot kosztów dojazdu i nie został doliczony do przychodów"), this);
  other->addRow(chkDodatekZaRozlake);
  connect(chkDodatekZaRozlake, &QCheckBox::clicked, this, [this] { Changed(); });
  txtBilety = AddMoney(other, "Wartość imiennych biletów okresowych na dojazd do pracy:", &R::FBiletyZaDojazdy);
}

void TPIT_11_18_InputForm::LoadOwnControls() {
  // A stored type from 1 to 4 checks chk[type - 1]. Zero or any other value leaves all four
  // unchecked.
  for (size_t i = 0; i < 4; ++i) chk[i]->setChecked(dbo->FKosztyUzyskaniaTyp == static_cast<int32_t>(i + 1));
  chkDodatekZaRozlake->setChecked(dbo->FDodatekZaRozlake);
}

void TPIT_11_18_InputForm::StoreOwnControls() {
  // The first checked box gives the stored type, and none checked stores 0.
  dbo->FKosztyUzyskaniaTyp = 0;
  for (size_t i = 0; i < 4; ++i)
    if (chk[i]->isChecked()) {
      dbo->FKosztyUzyskaniaTyp = static_cast<int32_t>(i + 1);
      break;
    }
  dbo->FDodatekZaRozlake = chkDodatekZaRozlake->isChecked();
}

bool TPIT_11_18_InputForm::Validate(std::string& msg) {
  // Only the name is required; every amount may stay zero.
  msg = txtNazwaPracodawcy->text().trimmed().isEmpty() ? "Wpisz nazwę pracodawcy." : "";
  return msg.empty();
}

// The height is the size hint clamped to between 0 and 1150, so a hint of 1400 gives 1150, and the
// work area may cut it further. The top is then centred: an area 1040 high with a frame 1000 high
// puts it 20 pixels down, and a taller frame puts it at the top.
void TPIT_11_18_InputForm::AfterShow() {
  // The tall statement takes the work area's height, at most 1150 pixels, centred vertically.
  const QRect area = WorkAreaOf(*this);
  FitIntoWorkArea(*this, QSize(width(), std::min(std::max(sizeHint().height(), 0), 1150)));
  move(x(), area.top() + std::max(0, (area.height() - frameGeometry().height()) / 2));
}

// ---- PIT-40A / PIT-11A -------------------------------------------------------------------------------------

TPIT_40A_11A_InputForm::TPIT_40A_11A_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("PIT 40A/11A"));
  using R = TPIT40A11A;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* choice = new QHBoxLayout;
  rbPIT40A = new QRadioButton(U("PIT-40A"), this);
  rbPIT11A = new QRadioButton(U("PIT-11A"), this);
  choice->addWidget(rbPIT40A);
  choice->addWidget(rbPIT11A);
  choice->addStretch(1);
  layout->addLayout(choice);
  for (QRadioButton* r : {rbPIT40A, rbPIT11A})
    connect(r, &QRadioButton::toggled, this, [this](bool on) {
      if (!on) return;
      ApplyChoice();
      Changed();
    });
  auto* form = Group(this, layout, "Dane z informacji");
  AddText(form, "Nazwa organu rentowego:", &R::FNazwa);
  AddMoney(form, "Przychód z emerytur i rent (33):", &R::FPrzychodEmerytury);
  // These boxes and labels are kept so ApplyChoice can switch which advance row is visible.
  txt34 = Money(&R::FZaliczkaEmerytury);
  lbl34 = new QLabel(U("Zaliczka na podatek (34):"), this);
  form->addRow(lbl34, txt34);
  pZaliczkaRozliczona = Money(&R::FZaliczkaPoRozliczeniu);
  lblRozliczona = new QLabel(U("Zaliczka po rozliczeniu:"), this);
  form->addRow(lblRozliczona, pZaliczkaRozliczona);
  AddMoneyRows(form, {{"Przychód z zasiłków (35):", &R::FPrzychodZasilki},
                      {"Zaliczka od zasiłków (36):", &R::FZaliczkaZasilki},
                      {"Zwrot świadczeń (odliczany od dochodu):", &R::FZwrotSwiadczenia},
                      {"Składka na ubezpieczenie zdrowotne:", &R::FZdrowotne},
                      {"Zwrot składki zdrowotnej:", &R::FZwrotZdrowotnego}});
  // PIT-11A is the default. The explicit ApplyChoice sets matching visibility as construction
  // ends.
  rbPIT11A->setChecked(true);
  ApplyChoice();
}

void TPIT_40A_11A_InputForm::ApplyChoice() {
  // PIT-11A shows advance (34), and PIT-40A shows the advance after settlement instead.
  const bool a11 = rbPIT11A->isChecked();
  txt34->setVisible(a11);
  lbl34->setVisible(a11);
  pZaliczkaRozliczona->setVisible(!a11);
  lblRozliczona->setVisible(!a11);
}

void TPIT_40A_11A_InputForm::LoadOwnControls() {
  (dbo->FPIT11A ? rbPIT11A : rbPIT40A)->setChecked(true);
  ApplyChoice();
}

// ---- PIT-8C -----------------------------------------------------------------------------------------------

TPIT_8C_InputForm::TPIT_8C_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("PIT-8C"));
  using R = TPIT_8C;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  AddTextBelowLabel(top,
                    "Nazwa składającego, podmiotu który przesłał Ci informację PIT-8C (np. nazwa biura "
                    "maklerskiego):",
                    &R::FNazwa);
  AddMoneyRows(Group(this, layout, "Część D"), {{"Przychody z art. 20 ust. 1 (40):", &R::FPrzychodyArt20Ust1}});
  AddMoneyRows(Group(this, layout, "Część F"), {{"Przychód (55):", &R::FPrzychody},
                                                {"Koszty uzyskania przychodów (56):", &R::FKoszty},
                                                {"Inne koszty, nie wykazane w informacji:", &R::FInneKoszty}});
  AddMoneyRows(Group(this, layout, "Część G"),
               {{"Przychód (59):", &R::FPrzychodyG}, {"Koszty uzyskania przychodów:", &R::FKosztyG}});
}

// ---- Rental -----------------------------------------------------------------------------------------------

TNajem_InputForm::TNajem_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Najem"));
  using R = TDochodNajem;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  // The name box is tracked as it is typed, so a renamed item is not closed without the question.
  txtNazwa = AddText(top, "Nazwa:", &R::FNazwa);
  const char* const items[2] = {"Skala podatkowa (zasady ogólne)", "Ryczałt od przychodów 8,5%"};
  // Changed runs before ApplyLayout on a user click. Code that checks a button calls ApplyLayout
  // itself, because clicked does not fire then.
  rgFormaOpodatkowania = RadioGroup(this, layout, " Forma opodatkowania ", items, [this] {
    Changed();
    ApplyLayout();
  });
  auto* form = Group(this, layout, "Dochód");
  txtPrzychod = AddMoney(form, "Przychód:", &R::FPrzychod);
  txtKoszty = Money(&R::FKoszty);
  lblKoszty = new QLabel(U("Koszty:"), this);
  form->addRow(lblKoszty, txtKoszty);
  // Income is revenue minus costs, for example 12000,00 - 3000,00 = 9000,00.
  txtDochod = Computed([this] { return txtPrzychod->Value() - txtKoszty->Value(); });
  lblDochod = new QLabel(U("Dochód:"), this);
  form->addRow(lblDochod, txtDochod);
  layout->addStretch(1);
  AddHelpPane("kreator_dochody_najem.html", false);
  ApplyLayout();
}

void TNajem_InputForm::ApplyLayout() {
  // Index 0 is the tax scale and shows costs and income. The flat rate on revenue hides both rows.
  const bool scale = rgFormaOpodatkowania[0]->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{txtKoszty, lblKoszty, txtDochod, lblDochod})
    w->setVisible(scale);
}

void TNajem_InputForm::InitNew() {
  // InitNew runs before the base class's loading bracket. A new rental record starts on the tax
  // scale, and ApplyLayout is called directly because setChecked does not emit clicked.
  dbo->FRyczalt = false;
  rgFormaOpodatkowania[0]->setChecked(true);
  ApplyLayout();
}

void TNajem_InputForm::LoadOwnControls() {
  // A record with FRyczalt set checks the flat-rate button at index 1.
  rgFormaOpodatkowania[dbo->FRyczalt ? 1 : 0]->setChecked(true);
  ApplyLayout();
}

// ---- Special branches, other sources, authors' rights ------------------------------------------------------

TZaliczkiInputForm::TZaliczkiInputForm(QWidget* aOwner, bool autoFree, bool topLevel, const char* caption,
                                       bool withFlatRate)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U(caption));
  using R = TDochodInneZrodla;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  txtNazwa = AddText(top, "Nazwa:", &R::FNazwa);
  // Only the special-branches dialog passes true. Without the group, its first element is checked
  // against nullptr in every method below to skip the radio handling.
  if (withFlatRate) {
    const char* const items[2] = {"Skala podatkowa (zasady ogólne)", "Podatek liniowy 19%"};
    rgFormaOpodatkowania = RadioGroup(this, layout, " Forma opodatkowania ", items, [this] { Changed(); });
  }
  auto* form = Group(this, layout, "Dochód");
  txtPrzychod = AddMoney(form, "Przychód:", &R::FPrzychod);
  txtKoszty = AddMoney(form, "Koszty uzyskania przychodu:", &R::FKoszty);
  txtDochod = AddComputed(form, "Dochód:", [this] { return txtPrzychod->Value() - txtKoszty->Value(); });
  auto* advances = Group(this, layout, "Zaliczki");
  txtNalezneZaliczki = AddMoney(advances, "Zaliczki należne:", &R::FZaliczka);
  txtZaplaconeZaliczki = AddMoney(advances, "Zaliczki wpłacone:", &R::FWplaconeZaliczki);
  // Leaving the due advances copies them into the paid ones while those are empty.
  connect(txtNalezneZaliczki, &QLineEdit::editingFinished, this, [this] {
    if (Loading() || txtZaplaconeZaliczki->Value() >= 0.01) return;
    txtZaplaconeZaliczki->SetValue(txtNalezneZaliczki->Value());
    Changed();
  });
}

void TZaliczkiInputForm::InitNew() {
  // Only a special-branches record has FPodatekLiniowy; for a record of any other type the cast
  // fails and the field is skipped.
  if (auto* special = dynamic_cast<TDochodDzialySpecjalneProdukcjiRolnej*>(dbo)) special->FPodatekLiniowy = false;
  if (rgFormaOpodatkowania[0] != nullptr) rgFormaOpodatkowania[0]->setChecked(true);
}

void TZaliczkiInputForm::LoadOwnControls() {
  if (rgFormaOpodatkowania[0] == nullptr) return;
  const auto* special = dynamic_cast<const TDochodDzialySpecjalneProdukcjiRolnej*>(dbo);
  // A record of another type, or one without the flat tax, shows the tax scale.
  rgFormaOpodatkowania[special != nullptr && special->FPodatekLiniowy ? 1 : 0]->setChecked(true);
}

void TZaliczkiInputForm::StoreOwnControls() {
  if (rgFormaOpodatkowania[0] == nullptr) return;
  // The flat tax is stored as true exactly when the second button is checked.
  if (auto* special = dynamic_cast<TDochodDzialySpecjalneProdukcjiRolnej*>(dbo))
    special->FPodatekLiniowy = rgFormaOpodatkowania[1]->isChecked();
}

// The three dialogs differ only in caption and in whether the flat-rate group is shown.
TDzialySpecjalne_InputForm::TDzialySpecjalne_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TZaliczkiInputForm(aOwner, autoFree, topLevel, "Działy specjalne produkcji rolnej", true) {}
TInneDochody_InputForm::TInneDochody_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TZaliczkiInputForm(aOwner, autoFree, topLevel, "Inne dochody", false) {}
TPrawaAutorskie_InputForm::TPrawaAutorskie_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TZaliczkiInputForm(aOwner, autoFree, topLevel, "Prawa autorskie", false) {}

// ---- A minor child's income --------------------------------------------------------------------------------

TDochodyDziecka_InputForm::TDochodyDziecka_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Dochody małoletnich dzieci"));
  using R = TDochodDziecka;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  AddText(top, "Nazwa:", &R::FNazwa);
  const char* const items[2] = {"Obojgu rodzicom", "Tylko jednemu z rodziców"};
  // A change of the right to the income is a change of the record: it is tracked like every box.
  rgPrawoDoPozytkow = RadioGroup(this, layout, " Komu przysługuje prawo pobierania pożytków z dochodu dzieci? ",
                                 items, [this] { Changed(); });
  AddMoneyRows(Group(this, layout, " Renty krajowe i zagraniczne "),
               {{"Przychód:", &R::FPrzychodRenty}, {"Zaliczka:", &R::FZaliczkaRenty}});
  AddMoneyRows(Group(this, layout, " Najem i dzierżawa "), {{"Przychód:", &R::FPrzychodNajem},
                                                            {"Koszty:", &R::FKosztyNajem},
                                                            {"Zaliczka:", &R::FZaliczkaNajem}});
  AddMoneyRows(Group(this, layout, " Prawa majątkowe "), {{"Przychód:", &R::FPrzychodPrawa},
                                                          {"Koszty:", &R::FKosztyPrawa},
                                                          {"Zaliczka:", &R::FZaliczkaPrawa}});
  AddMoneyRows(Group(this, layout, " Inne źródła "), {{"Przychód:", &R::FPrzychodInne},
                                                      {"Koszty:", &R::FKosztyInne},
                                                      {"Zaliczka:", &R::FZaliczkaInne}});
  AddHelpPane("kreator_dochody_dziecka.html", false);
}

// ---- Foreign income ---------------------------------------------------------------------------------------

TDochodyZagraniczne_InputForm::TDochodyZagraniczne_InputForm(QWidget* aOwner, bool autoFree, bool topLevel,
                                                             std::vector<TKraj> kraje)
    : TRecordInputForm(aOwner, autoFree, topLevel), FKraje(std::move(kraje)) {
  setWindowTitle(U("Dochody z zagranicy"));
  using R = TDochodZagraniczny;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* top = new QFormLayout;
  layout->addLayout(top);
  AddText(top, "Nazwa:", &R::FNazwa);
  cmbKraj = new QComboBox(this);
  // The typed text is not added as a new item; FindKraj matches it against the list instead.
  cmbKraj->setEditable(true);
  cmbKraj->setInsertPolicy(QComboBox::NoInsert);
  for (const TKraj& k : FKraje) cmbKraj->addItem(QString::fromStdString(k.FNazwa));
  top->addRow(U("Kraj:"), cmbKraj);
  txtKodKraju = new QLineEdit(this);
  txtKodKraju->setReadOnly(true);
  txtKodKraju->setFocusPolicy(Qt::NoFocus);
  txtKodKraju->setStyleSheet("QLineEdit { background: palette(window); }");
  top->addRow(U("Kod kraju:"), txtKodKraju);
  // For an editable combo this signal fires on every keystroke as well as on a selection from the
  // list.
  connect(cmbKraj, &QComboBox::currentTextChanged, this, [this](const QString& t) { KrajChanged(t); });
  const char* const methods[2] = {"Wyłączenie z progresją", "Odliczenie proporcjonalne"};
  rgMetodaOpodatkowania = RadioGroup(this, layout, " Metoda unikania podwójnego opodatkowania  ", methods, [this] {
    ApplyMethod();
    Changed();
  });
  for (QRadioButton* r : rgMetodaOpodatkowania) r->setStyleSheet("font-weight: bold;");

  auto* box = new QGroupBox(U("Dochody"), this);
  auto* grid = new QGridLayout(box);
  layout->addWidget(box);
  const char* const heads[] = {"Rodzaj", "Przychód", "Koszty", "Dochód", "Podatek"};
  for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(U(heads[c]), box), 0, c);
  // The entries are indexed by the record's kind number, from 0 to RodzajCount - 1, and their
  // trailing spaces are trimmed when shown.
  const char* const kinds[R::RodzajCount] = {"Dochód ze stosunku pracy ",
                                             "Pozarolnicza działalność gospodarcza ",
                                             "Działalność wykonywana osobiście ",
                                             "Najem i dzierżawa ",
                                             "Prawa autorskie ",
                                             "Inne źródła (w tym emerytury-renty)",
                                             "Działalność gospodarcza podatek liniowy ",
                                             "Dochody kapitałowe ",
                                             "Zbycie nieruchomości"};
  for (size_t i = 0; i < R::RodzajCount; ++i) {
    const int line = static_cast<int>(i) + 1;
    grid->addWidget(new QLabel(U(kinds[i]).trimmed(), box), line, 0);
    // MoneyElement binds element i of each array field, so row i edits revenue, costs and tax of
    // kind i.
    TMoneyBox* p = MoneyElement(&R::FPrzychod, i);
    TMoneyBox* k = MoneyElement(&R::FKoszty, i);
    grid->addWidget(p, line, 1);
    grid->addWidget(k, line, 2);
    // Income per kind is revenue minus costs, for example 8000,00 - 2000,00 = 6000,00.
    grid->addWidget(Computed([p, k] { return p->Value() - k->Value(); }), line, 3);
    // Kept so ApplyMethod can enable or disable the tax box of each kind.
    txtPodatek[i] = MoneyElement(&R::FPodatek, i);
    grid->addWidget(txtPodatek[i], line, 4);
  }
  AddHelpPane("kreator_dochody_zagraniczne.html", true);
}

// The text is trimmed and compared to each listed name ignoring case, and the first match is
// returned. For example, " niemcy " finds "Niemcy", and a name not on the list gives nullptr.
const TKraj* TDochodyZagraniczne_InputForm::FindKraj(const QString& text) const {
  const QString t = text.trimmed();
  for (const TKraj& k : FKraje)
    if (QString::fromStdString(k.FNazwa).compare(t, Qt::CaseInsensitive) == 0) return &k;
  return nullptr;
}

// Changes are ignored while loading, so a loaded record keeps its own code. Empty text is ignored
// too, and an unknown name clears the code box, which makes Validate fail.
void TDochodyZagraniczne_InputForm::KrajChanged(const QString& text) {
  if (Loading() || text.isEmpty()) return;
  const TKraj* k = FindKraj(text);
  if (k == nullptr) {
    txtKodKraju->clear();
    return;
  }
  txtKodKraju->setText(QString::fromStdString(k->FKod));
  const QString name = QString::fromStdString(k->FNazwa);
  if (cmbKraj->currentText() != name) {
    // The combo is set to the listed spelling with its signals blocked, so this handler is not
    // entered again.
    const QSignalBlocker block(cmbKraj);
    cmbKraj->setCurrentIndex(cmbKraj->findText(name, Qt::MatchExactly));
  }
  // The country's method chooses the default. "z" selects exclusion with progression; "n" or "p"
  // selects the proportional credit. Any other value leaves the current choice.
  if (k->FMetoda == "z") rgMetodaOpodatkowania[0]->setChecked(true);
  if (k->FMetoda == "n" || k->FMetoda == "p") rgMetodaOpodatkowania[1]->setChecked(true);
  ApplyMethod();
  Changed();
}

void TDochodyZagraniczne_InputForm::ApplyMethod() {
  // The tax boxes of the incomes added to the scale count only for the proportional credit.
  const bool proportional = rgMetodaOpodatkowania[1]->isChecked();
  using R = TDochodZagraniczny;
  // Only these six kinds depend on the method. The tax boxes of the other kinds stay as they are.
  for (R::TRodzaj r : {R::Praca, R::Dzialalnosc, R::DzialalnoscWykonywanaOsobiscie, R::Najem, R::PrawaAutorskie,
                       R::Inne})
    txtPodatek[r]->setEnabled(proportional);
}

void TDochodyZagraniczne_InputForm::LoadOwnControls() {
  // A stored method of 1 selects the proportional credit, and any other value selects exclusion.
  rgMetodaOpodatkowania[dbo->FMetodaOpodatkowania == 1 ? 1 : 0]->setChecked(true);
  const QString name = QString::fromStdString(dbo->FKraj);
  const int index = cmbKraj->findText(name, Qt::MatchExactly);
  // A name not on the list is shown as typed, with no list item selected. The code box still takes
  // the record's code.
  if (index >= 0) {
    cmbKraj->setCurrentIndex(index);
  } else {
    cmbKraj->setCurrentIndex(-1);
    cmbKraj->setEditText(name);
  }
  txtKodKraju->setText(QString::fromStdString(dbo->FKodKraju));
  ApplyMethod();
}

void TDochodyZagraniczne_InputForm::StoreOwnControls() {
  dbo->FMetodaOpodatkowania = rgMetodaOpodatkowania[1]->isChecked() ? 1 : 0;
  // The listed country the combo's text names (an unchanged record keeps its country); none: empty.
  const TKraj* k = FindKraj(cmbKraj->currentText());
  // A name not on the list is stored as empty. The code is copied from its box as it stands.
  dbo->FKraj = k != nullptr ? k->FNazwa : std::string();
  dbo->FKodKraju = txtKodKraju->text().toStdString();
}

bool TDochodyZagraniczne_InputForm::Validate(std::string& msg) {
  // The code box is filled only by KrajChanged for a listed name or from the loaded record, so an
  // empty box means no listed country was chosen.
  msg = txtKodKraju->text().trimmed().isEmpty() ? "Nie wybrano prawidłowej nazwy kraju." : "";
  return msg.empty();
}

// ---- Sale of real estate ----------------------------------------------------------------------------------

TZbycieNieruchomosci_InputForm::TZbycieNieruchomosci_InputForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TRecordInputForm(aOwner, autoFree, topLevel) {
  setWindowTitle(U("Zbycie nieruchomości PIT-39"));
  using R = TDochodZbycieNieruchomosciPIT39;
  auto* layout = new QVBoxLayout(ClientArea());
  auto* form = Group(this, layout, "Zbycie nieruchomości");
  AddText(form, "Nazwa:", &R::FNazwa);
  const auto boxes = AddMoneyRows(form, {{"Przychód:", &R::FPrzychod},
                                         {"Koszty:", &R::FKoszty},
                                         {"Odpisy amortyzacyjne:", &R::FAmortyzacja}});
  // The lambda captures the three boxes by value in row order. Income is revenue minus costs minus
  // depreciation, for example 500000 - 300000 - 20000 = 180000.
  txtDochod = AddComputed(form, "Dochód:", [boxes] {
    return boxes[0]->Value() - boxes[1]->Value() - boxes[2]->Value();
  });
  // Housing expenses are entered below the income and are not part of it.
  AddMoney(form, "Wydatki na cele mieszkaniowe:", &R::FWydatkiMieszkaniowe);
  layout->addStretch(1);
  AddHelpPane("kreator_pit39.html", false);
}

}  // namespace kv::pit
