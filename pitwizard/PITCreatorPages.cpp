// The wizard window's pages and controls (PITCreatorFrm.h): laid out from tables in code, with Qt layouts.
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QVBoxLayout>

#include "pitwizard/PITCreatorFrm.h"

#include "bridge/QtBridge.h"

namespace kv::pit {

namespace {

// One entry per wizard page, in TPITPage order: the page number is the index, so a new page needs
// its entry at the same position as its enum value. The last two pages have no help file (nullptr)
// and an empty guide. Two advances pages of different persons may share one help file, e.g. both
// ZUS pages use the same file.
const TPITPageDesc kPages[PITPageCount] = {
    {"tabSposobOpodatkowania", "Sposób opodatkowania", "kreator_wybor_opodatkowania.html",
     "Wybierz cel złożenia zeznania i sposób opodatkowania. Kreator sam podpowie, czy wspólne rozliczenie z "
     "małżonkiem jest możliwe i korzystne."},
    {"tabWyborPodatnika", "Wybór podatnika", "kreator_wybor_podatnika.html",
     "Wskaż podatnika i, jeśli rozliczasz się z małżonkiem, małżonka. Dane osobowe zostaną przeniesione do "
     "zeznań."},
    {"tabPrzychody", "Przychody podatnika", "kreator_przychody_podatnika.html",
     "Dodaj wszystkie przychody podatnika: informacje PIT-11, PIT-8C, PIT-40A/11A, działalność, najem i pozostałe."},
    {"tabZUSPodatnika", "ZUS podatnika", "kreator_zus_podatnika_dg.html",
     "Wpisz składki na ubezpieczenia społeczne i zdrowotne opłacone samodzielnie przez podatnika."},
    {"tabZaliczkiPodatnika", "Zaliczki podatnika - zasady ogólne", "kreator_zaliczki_podatnika.html",
     "Wpisz należne i wpłacone zaliczki z działalności opodatkowanej według skali."},
    {"tabZaliczkiPodatnikaLiniowy", "Zaliczki podatnika - podatek liniowy", "kreator_zaliczki_podatnika_liniowy.html",
     "Wpisz należne i wpłacone zaliczki z działalności opodatkowanej podatkiem liniowym."},
    {"tabZaliczkiPodatnikaNajem", "Zaliczki podatnika najem - zasady ogólne", "kreator_zaliczki_podatnika_najem.html",
     "Wpisz należne i wpłacone zaliczki od przychodów z najmu opodatkowanych według skali."},
    {"tabZaliczkiPodatnikaRyczalt", "Zaliczki podatnika - działalność gospodarcza na ryczałcie",
     "kreator_zaliczki_podatnika_ryczalt.html", "Wpisz należny i wpłacony ryczałt z działalności gospodarczej."},
    {"tabZaliczkiPodatnikaNajemRyczalt", "Zaliczki podatnika - najem na ryczałcie",
     "kreator_zaliczki_podatnika_ryczalt.html", "Wpisz należny i wpłacony ryczałt od przychodów z najmu."},
    {"tabPrzychodyMalzonka", "Przychody małżonka", "kreator_przychody_podatnika.html",
     "Dodaj wszystkie przychody małżonka."},
    {"tabZUSMalzonka", "ZUS małżonka", "kreator_zus_podatnika_dg.html",
     "Wpisz składki opłacone samodzielnie przez małżonka."},
    {"tabZaliczkiMalzonka", "Zaliczki małżonka - zasady ogólne", "kreator_zaliczki_podatnika.html",
     "Wpisz należne i wpłacone zaliczki małżonka z działalności opodatkowanej według skali."},
    {"tabZaliczkiMalzonkaLiniowy", "Zaliczki małżonka - podatek liniowy", "kreator_zaliczki_podatnika_liniowy.html",
     "Wpisz należne i wpłacone zaliczki małżonka z działalności opodatkowanej podatkiem liniowym."},
    {"tabZaliczkiMalzonkaNajem", "Zaliczki małżonka najem - zasady ogólne", "kreator_zaliczki_podatnika_najem.html",
     "Wpisz należne i wpłacone zaliczki małżonka od najmu opodatkowanego według skali."},
    {"tabZaliczkiMalzonkaRyczalt", "Zaliczki małżonka - działalność gospodarcza na ryczałcie",
     "kreator_zaliczki_podatnika_ryczalt.html", "Wpisz należny i wpłacony ryczałt małżonka z działalności."},
    {"tabZaliczkiMalzonkaNajemRyczalt", "Zaliczki małżonka - najem na ryczałcie",
     "kreator_zaliczki_podatnika_najem_ryczalt.html", "Wpisz należny i wpłacony ryczałt małżonka od najmu."},
    {"tabUlgi", "Ulgi i odliczenia", "kreator_ulgi.html",
     "Zaznacz ulgi, z których chcesz skorzystać; kolejne strony zapytają o szczegóły."},
    {"tabUlgaInternetowa", "Ulga internetowa", "kreator_ulga_internetowa.html",
     "Wpisz wydatki na internet w kolejnych miesiącach. Kwota wpisana w miesiącu przenosi się na następne puste "
     "miesiące."},
    {"tabUlgaNaDzieci", "Ulga na dzieci", "kreator_ulga_prorodzinna.html",
     "Dodaj dzieci, na które przysługuje ulga, i zaznacz miesiące, w których je wychowywaliście."},
    {"tabUlgaRehabilitacyjnaPodatnik", "Ulga rehabilitacyjna - podatnik", "kreator_ulga_rehabilitacyjna_podatnika.html",
     "Dodaj wydatki na cele rehabilitacyjne podatnika."},
    {"tabUlgaRehabilitacyjnaMalzonek", "Ulga rehabilitacyjna - małżonek", "kreator_ulga_rehabilitacyjna_podatnika.html",
     "Dodaj wydatki na cele rehabilitacyjne małżonka."},
    {"tabDarowizny", "Darowizny", "kreator_darowizny.html",
     "Dodaj darowizny przekazane w roku podatkowym oraz oddaną krew lub osocze."},
    {"tabUlgiMieszkaniowe", "Ulgi mieszkaniowe", nullptr, ""},
    {"tabGotowe", "Twórz zeznania", nullptr, ""},
};

// Row captions for the month rows of the advances and internet pages; index 0 is January, so month
// m (0-11) is shown as kMonths[m] and numbered m + 1 in object names and tags.
const char* const kMonths[12] = {"Styczeń:", "Luty:",     "Marzec:",  "Kwiecień:", "Maj:",      "Czerwiec:",
                                 "Lipiec:",  "Sierpień:", "Wrzesień:", "Październik:", "Listopad:", "Grudzień:"};

// The captions in this file are UTF-8 literals with Polish letters; they are decoded explicitly as
// UTF-8 through this helper.
QString Q(const char* text) { return QString::fromUtf8(text); }

// A bold label, used for the column headings and the "Razem:" rows. It is parented to the given
// widget so the widget tree owns it.
QLabel* Heading(const char* text, QWidget* parent) {
  auto* l = new QLabel(Q(text), parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

}  // namespace

// No range check: Page must be 0 to PITPageCount - 1.
const TPITPageDesc& PITPageDesc(int page) { return kPages[page]; }

// ---- TWizardPages ---------------------------------------------------------------------------------------------

TWizardPages::TWizardPages(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FSteps = new QListWidget(this);
  FSteps->setObjectName("lstKroki");
  // The step list keeps a fixed width and wraps long captions, so the page stack (stretch 1) takes
  // all the remaining width.
  FSteps->setFixedWidth(250);
  FSteps->setWordWrap(true);
  FSteps->setStyleSheet(
      "QListWidget { background: #f3f6fa; border: none; border-right: 1px solid #d5dde8; padding: 6px; }"
      "QListWidget::item { padding: 5px 6px; color: #324055; }"
      "QListWidget::item:selected { background: #2f6db5; color: white; border-radius: 3px; }");
  FStack = new QStackedWidget(this);
  layout->addWidget(FSteps);
  layout->addWidget(FStack, 1);
  // A click on a step goes through SetActivePage, so choosing a page in the list runs
  // OnPageChanging just as the buttons do. Row -1 (no current item) is ignored, and so is a row
  // the stack already shows.
  connect(FSteps, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row == FStack->currentIndex()) return;
    SetActivePage(row);
  });
}

// The stack widget and the step item are appended together, so stack index and list row stay
// equal. PageVisible, SetPageVisible and Caption rely on this when they index FSteps with a page
// number.
QWidget* TWizardPages::AddPage(const QString& caption) {
  auto* page = new QWidget(FStack);
  FStack->addWidget(page);
  FSteps->addItem(caption);
  return page;
}

void TWizardPages::SetActivePage(int page) {
  // The callback runs before the switch, so during OnPageChanging ActivePage still answers the
  // page being left.
  if (OnPageChanging) OnPageChanging(page);
  FStack->setCurrentIndex(page);
  // The stack is as large as the page shown, not as its largest page: the page area then scrolls only for a
  // page larger than its room, and the last page, held to its own height under the summary, shows its
  // button without a scroll bar.
  for (int i = 0; i < FStack->count(); ++i) {
    const QSizePolicy::Policy policy = i == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    FStack->widget(i)->setSizePolicy(policy, policy);
  }
  // Selecting the row from code would emit currentRowChanged and re-enter SetActivePage through
  // the constructor's handler; the blocker stops that while the list is brought in line with the
  // stack.
  const QSignalBlocker block(FSteps);
  FSteps->setCurrentRow(page);
}

// ---- The pages ------------------------------------------------------------------------------------------------

void TPITCreatorForm::BuildPages() {
  std::array<QWidget*, PITPageCount> pages{};
  for (int i = 0; i < PITPageCount; ++i) {
    // Pages are added in enum order, so pages[i] and stack index i are both page i of TPITPage.
    pages[i] = pagesWizard->AddPage(Q(kPages[i].Caption));
    pages[i]->setObjectName(kPages[i].Name);
  }
  // textEdited is emitted only for the user's typing, not for setText from code, so filling amount
  // boxes from the answers does not mark the record modified.
  auto track = [this](QLineEdit* e) { connect(e, &QLineEdit::textEdited, this, [this] { MarkModified(); }); };

  // 1. The manner of taxation.
  {
    auto* v = new QVBoxLayout(pages[tabSposobOpodatkowania]);
    // pages[0] is the same widget as pages[tabSposobOpodatkowania], since that page is first in
    // the enum.
    auto* cel = new QGroupBox(Q("Zaznacz cel złożenia (po wygenerowaniu będzie można zmienić osobno dla każdego "
                                "zeznania):"), pages[0]);
    auto* cv = new QVBoxLayout(cel);
    rgCelZlozenia[0] = new QRadioButton(Q("złożenie zeznania"), cel);
    rgCelZlozenia[1] = new QRadioButton(Q("korekta zeznania"), cel);
    // Both purpose buttons share the group box as parent, so Qt's auto-exclusive radio buttons
    // make them one choice. clicked, unlike toggled, is not emitted by setChecked, so only the
    // user's choice marks the record modified.
    for (QRadioButton* r : rgCelZlozenia) {
      cv->addWidget(r);
      connect(r, &QRadioButton::clicked, this, [this] { MarkModified(); });
    }
    v->addWidget(cel);
    auto* sposob = new QGroupBox(Q("Sposób opodatkowania:"), pages[0]);
    sposob->setObjectName("lblSposobOpodatkowania2");
    auto* sv = new QVBoxLayout(sposob);
    rbSposobOpodatkowania_indywidualnie = new QRadioButton(
        Q("indywidualnie (również indywidualne małżonków - program wygeneruje dwa osobne zeznania PIT)"), sposob);
    rbSposobOpodatkowania_wspolnie = new QRadioButton(Q("wspólnie z małżonkiem - jeśli to możliwe"), sposob);
    rbSposobOpodatkowania_indywidualniedead = new QRadioButton(
        Q("wspólnie ze zmarłym małżonkiem - małżonek zmarł w trakcie roku podatkowego lub po jego zakończeniu"), sposob);
    rbSposobOpodatkowania_samwych =
        new QRadioButton(Q("w sposób przewidziany dla osób samotnie wychowujących dzieci"), sposob);
    // The four manners share the sposob group box, so exactly one can be checked. Each click also
    // reruns UpdateVisibility, because the pages shown depend on the manner.
    for (QRadioButton* r : {rbSposobOpodatkowania_indywidualnie, rbSposobOpodatkowania_wspolnie,
                            rbSposobOpodatkowania_indywidualniedead, rbSposobOpodatkowania_samwych}) {
      sv->addWidget(r);
      connect(r, &QRadioButton::clicked, this, [this] {
        MarkModified();
        UpdateVisibility();
      });
    }
    // The default choice; setChecked emits no clicked, so building the page neither marks it
    // modified nor updates visibility.
    rbSposobOpodatkowania_indywidualnie->setChecked(true);
    v->addWidget(sposob);
    auto* opcje = new QGroupBox(Q("Sposób przewidziany w art. 29 ust. 4 ustawy:"), pages[0]);
    auto* ov = new QHBoxLayout(opcje);
    chkgOpcjeOpodatkowania[0] = new QCheckBox(Q("podatnik"), opcje);
    chkgOpcjeOpodatkowania[1] = new QCheckBox(Q("małżonek"), opcje);
    for (QCheckBox* c : chkgOpcjeOpodatkowania) {
      ov->addWidget(c);
      connect(c, &QCheckBox::clicked, this, [this] {
        MarkModified();
        UpdateVisibility();
      });
    }
    ov->addStretch(1);
    v->addWidget(opcje);
    v->addStretch(1);
  }

  // 2. The persons.
  {
    auto* v = new QVBoxLayout(pages[tabWyborPodatnika]);
    auto* g = new QGridLayout;
    // One grid row per person: heading, name label and pick button. Only the spouse's heading is
    // kept in a member (through LabelOut); the taxpayer passes nullptr.
    auto person = [&](int row, const char* label, QLabel*& name, QPushButton*& button, const char* caption,
                      QLabel** labelOut) {
      auto* l = Heading(label, pages[1]);
      if (labelOut) *labelOut = l;
      // "..." stays until ShowPersonName puts a name in.
      name = new QLabel("...", pages[1]);
      name->setMinimumWidth(260);
      name->setStyleSheet("QLabel { font-size: 11pt; padding: 3px 8px; background: #f3f6fa; border: 1px solid #d5dde8; }");
      button = new QPushButton(Q(caption), pages[1]);
      g->addWidget(l, row, 0);
      g->addWidget(name, row, 1);
      g->addWidget(button, row, 2);
    };
    person(0, "Podatnik:", lblPodatnik1Nazwisko, cmdWybierzPodatnika, "Wybierz podatnika", nullptr);
    person(1, "Małżonek:", lblPodatnik2Nazwisko, cmdWybierzMalzonka, "Wybierz małżonka", &lblPodatnik2);
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    // Kto 1 is the taxpayer and Kto 2 the spouse, as UstawOsobe takes them.
    connect(cmdWybierzPodatnika, &QPushButton::clicked, this, [this] { WybierzOsobe(1); });
    connect(cmdWybierzMalzonka, &QPushButton::clicked, this, [this] { WybierzOsobe(2); });
    v->addSpacing(12);
    v->addWidget(new QLabel(Q("Dodatkowe informacje, np. ułatwiające kontak z podatnikiem (telefon, e-mail):"), pages[1]));
    txtDodatkoweInformacje = new QPlainTextEdit(pages[1]);
    txtDodatkoweInformacje->setMaximumHeight(110);
    // Unlike the amount boxes' textEdited, QPlainTextEdit::textChanged is also emitted when the
    // text is set from code.
    connect(txtDodatkoweInformacje, &QPlainTextEdit::textChanged, this, [this] { MarkModified(); });
    v->addWidget(txtDodatkoweInformacje);
    v->addStretch(1);
  }

  // 3 and 10. The incomes; the two drop-down menus are shared.
  mnuDzialalnoscNajem = new QMenu(this);
  mnuPozostale = new QMenu(this);
  struct TItem {
    QMenu* Menu;
    const char* Name;
    const char* Caption;
  };
  for (const TItem& i : {TItem{mnuDzialalnoscNajem, "mnuDzialalnoscGospodarcza", "Działalność gospodarcza (w tym spółki)"},
                         TItem{mnuDzialalnoscNajem, "mnuNajem", "Najem lub dzierżawa"},
                         TItem{mnuDzialalnoscNajem, "mnuDzialySpecjalne", "Działy specjalne produkcji rolnej"},
                         TItem{mnuPozostale, "mnuInneZrodla", "Inne źródła przychodów"},
                         TItem{mnuPozostale, "mnuPrawaAutorskie", "Dochody z praw autorskich i innych praw"},
                         TItem{mnuPozostale, "mnuDochodyZagraniczne", "Dochody zagraniczne"},
                         TItem{mnuPozostale, "mnuDochodyMaloletnich", "Dochody małoletnich dzieci"},
                         TItem{mnuPozostale, "mnuZbycieNieruchomosci", "Zbycie nieruchomości nabytej po 31 grudnia 2008"}}) {
    // Each action passes its bare object name, e.g. "mnuNajem", to AddRecord, with no person
    // suffix; the shared menu does not know which page's button opened it.
    QAction* a = i.Menu->addAction(Q(i.Caption));
    a->setObjectName(i.Name);
    // The name is copied into a std::string captured by value, because the loop's TItem is a
    // temporary that is gone when the action fires.
    const std::string name = i.Name;
    connect(a, &QAction::triggered, this, [this, name] { AddRecord(name); });
  }
  BuildIncomePage(pages[tabPrzychody], Podatnik);
  BuildIncomePage(pages[tabPrzychodyMalzonka], Malzonek);

  // 4 and 11. The contributions.
  for (TOsoba o : {Podatnik, Malzonek}) {
    // TOsoba indexes the two-element arrays (txtZUS, tvDochody, txtZaliczka...), so its values
    // must be 0 and 1.
    QWidget* page = pages[o == Podatnik ? tabZUSPodatnika : tabZUSMalzonka];
    auto* v = new QVBoxLayout(page);
    const char* who = o == Podatnik ? "Podatnik" : "Malzonek";
    // Builds the boxes first and first + 1: the paid amount, then the foreign part of it. This
    // assumes the foreign slot follows its main slot in the contribution enum. Example:
    // zusZdrowotne for the spouse gives "txtZUSZdrowotneMalzonek" and
    // "txtZUSZdrowotneZagraniczneMalzonek".
    auto group = [&](const char* title, const char* label, int first, const char* anchor) {
      auto* g = new QGroupBox(Q(title), page);
      g->setObjectName(QString::fromUtf8(anchor) + (o == Podatnik ? "Podatnika2" : "Malzonka2"));
      auto* f = new QFormLayout(g);
      for (int k = 0; k < 2; ++k) {
        TMoneyBox*& box = txtZUS[o][first + k];
        box = new TMoneyBox(g);
        box->setObjectName(QString("txtZUS") + (first == 0 ? "Spoleczne" : "Zdrowotne") + (k ? "Zagraniczne" : "") + who);
        track(box);
        f->addRow(Q(k == 0 ? label : "w tym składki zagraniczne:"), box);
      }
      v->addWidget(g);
    };
    group("Składki na ubezpieczenia społeczne", "Kwota opłaconych składek:", zusSpoleczne, "lblZUS");
    group("Składki na ubezpieczenie zdrowotne", "Kwota opłaconych składek (7,75%):", zusZdrowotne, "lblZUSZdrowotne");
    v->addStretch(1);
  }

  // 5-9 and 12-16. The monthly advances.
  for (int pair = 0; pair < 5; ++pair) {
    BuildAdvancesPage(pages[tabZaliczkiPodatnika + pair], Podatnik, pair);
    BuildAdvancesPage(pages[tabZaliczkiMalzonka + pair], Malzonek, pair);
  }

  // 17. The reliefs.
  {
    QWidget* page = pages[tabUlgi];
    auto* v = new QVBoxLayout(page);
    v->addWidget(Heading("Zaznacz ulgi, z których chcesz skorzystać:", page));
    auto check = [&](QCheckBox*& c, const char* name, const char* caption) {
      c = new QCheckBox(Q(caption), page);
      c->setObjectName(name);
      v->addWidget(c);
      connect(c, &QCheckBox::clicked, this, [this] {
        MarkModified();
        UpdateVisibility();
      });
    };
    check(chkUlgaInternetowa, "chkUlgaInternetowa", "Ulga na internet");
    check(chkUlgaProrodzinna, "chkUlgaProrodzinna", "Ulga na dzieci (\"prorodzinna\")");
    check(chkUlgaRehabilitacyjna, "chkUlgaRehabilitacyjna", "Ulga rehabilitacyjna");
    check(chkDarowizny, "chkDarowizny", "Darowizny, w tym ulga dla krwiodawców");
    // Reliefs the wizard does not handle: present, hidden, without effect.
    for (const char* name : {"chkUlgaMieszkaniowa", "chkUlgaNaWyszkolenieUczniow", "chkUlgaNaPomocDomowa",
                             "chkUlgaAbolicyjna", "chkNoweTechnologie", "chkZwrotNienalezniePobranychSwiadczen",
                             "chkInneUlgiOdliczeneOdDochodu", "chkInneUlgiOdOdliczaneOdPodatku"}) {
      auto* c = new QCheckBox(name, page);
      c->setObjectName(name);
      c->hide();
    }
    v->addStretch(1);
  }

  // 18. The internet relief: twelve months of each person.
  {
    QWidget* page = pages[tabUlgaInternetowa];
    auto* h = new QHBoxLayout(page);
    for (TOsoba o : {Podatnik, Malzonek}) {
      auto* g = new QGroupBox(Q(o == Podatnik ? "Podatnik" : "Małżonek"), page);
      g->setObjectName(o == Podatnik ? "lblUlgaInternetowaPodatnik" : "grpInternetMalzonek");
      // Only the spouse's group is kept in a member; the taxpayer's group is reached only through
      // the layout.
      if (o == Malzonek) grpInternetMalzonek = g;
      auto* f = new QFormLayout(g);
      for (int m = 0; m < 12; ++m) {
        TMoneyBox* box = new TMoneyBox(g);
        box->setObjectName(QString("txtInternet%1%2").arg(m + 1).arg(o == Podatnik ? "Podatnik" : "Malzonek"));
        // The tag numbers months 1-12 for the taxpayer and 21-32 for the spouse. Example: m = 4
        // (May) gives 5 or 25.
        box->setProperty("Tag", o == Podatnik ? m + 1 : m + 21);
        // The form's own eventFilter receives this box's events.
        box->installEventFilter(this);
        // The flag records that the user typed in this month, as distinct from an amount set from
        // code; textEdited is not emitted for setText.
        connect(box, &QLineEdit::textEdited, this, [this, o, m] {
          FInternetEdited[o][m] = true;
          MarkModified();
        });
        txtInternet[o][m] = box;
        f->addRow(Q(kMonths[m]), box);
      }
      // The total box is built with the extra true argument, like the sum boxes of the advances
      // pages.
      txtInternetRazem[o] = new TMoneyBox(g, true);
      f->addRow(Heading("Razem:", g), txtInternetRazem[o]);
      h->addWidget(g);
    }
    h->addStretch(1);
  }

  // 19-22. The lists of children, rehabilitation entries and donations.
  BuildListPage(pages[tabUlgaNaDzieci], tvDzieci, {"PESEL", Q("Imię"), "Nazwisko", "Data urodzenia"},
                {{"Dodaj dziecko", "cmdDodajDziecko"}}, "Edytuj dane dziecka", Q("Usuń dane dziecka"));
  BuildListPage(pages[tabUlgaRehabilitacyjnaPodatnik], tvRehabilitacja[Podatnik], {"Typ", "Nazwa"},
                {{Q("Dodaj ulgę"), "cmdDodajUlgeRehabilitacyjnaPodatnik"}}, Q("Edytuj ulgę"), Q("Usuń ulgę"));
  BuildListPage(pages[tabUlgaRehabilitacyjnaMalzonek], tvRehabilitacja[Malzonek], {"Typ", "Nazwa"},
                {{Q("Dodaj ulgę"), "cmdDodajUlgeRehabilitacyjnaMalzonek"}}, Q("Edytuj ulgę"), Q("Usuń ulgę"));
  // The donations page has two add buttons, one per kind of record, and a single list for both.
  BuildListPage(pages[tabDarowizny], tvDarowizny, {"Typ", "Nazwa"},
                {{"Darowizna", "cmdDodajDarowizne"}, {"Oddana krew/osocze", "cmdDodajKrew"}}, Q("Edytuj darowiznę"),
                Q("Usuń darowiznę"));

  // 23. The housing reliefs: never shown, neither stored nor read.
  {
    // The boxes are labelled with their own object names and are not connected to MarkModified.
    QWidget* page = pages[tabUlgiMieszkaniowe];
    auto* f = new QFormLayout(page);
    for (const char* name : {"txtUlgiMieszkaniowe_SplataOdsetek", "txtUlgiMieszkaniowe_PrawaNabyte_Kwota",
                             "txtUlgiMieszkaniowe_PrawaNabyte_Limit", "txtUlgiMieszkaniowe_BezPokryciaWDochodzie",
                             "txtUlgiMieszkaniowe_KasaMieszkaniowa", "txtUlgiMieszkaniowe_BezPokryciaWPodatku"}) {
      auto* box = new TMoneyBox(page);
      box->setObjectName(name);
      f->addRow(name, box);
    }
  }

  // 24. The summary and creation.
  {
    QWidget* page = pages[tabGotowe];
    auto* v = new QVBoxLayout(page);
    // Clicking reruns UpdateVisibility as well as marking the record modified, like the other
    // options that change which declarations are made.
    chkTworzObydwieWersje = new QCheckBox(Q("Utwórz dwie wersje zeznań małżonków, wspólne i osobne"), page);
    connect(chkTworzObydwieWersje, &QCheckBox::clicked, this, [this] {
      MarkModified();
      UpdateVisibility();
    });
    v->addWidget(chkTworzObydwieWersje);
    btnSaveAndCreate = new QPushButton(Q("Utwórz zeznania, zapisz i zamknij kreator"), page);
    btnSaveAndCreate->setObjectName("btnSaveAndCreate");
    btnSaveAndCreate->setMinimumHeight(34);
    btnSaveAndCreate->setStyleSheet(
        "QPushButton:enabled { background: #2f6db5; color: white; font-weight: bold; padding: 4px 18px; "
        "border-radius: 3px; }");
    // Creation runs through UIBridge::Guarded, like adding and editing records; the delete and
    // copy buttons are connected directly.
    connect(btnSaveAndCreate, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [this] { btnSaveAndCreateClick(); }); });
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnSaveAndCreate);
    v->addLayout(row);
  }
}

void TPITCreatorForm::BuildIncomePage(QWidget* page, TOsoba o) {
  const bool p = o == Podatnik;
  auto* v = new QVBoxLayout(page);
  auto* buttons = new QHBoxLayout;
  auto add = [&](const char* caption, const std::string& base) {
    // The spouse's buttons name their kind with "Malzonek", which puts the record in the spouse's list.
    const std::string kind = base + (p ? "" : "Malzonek");
    auto* b = new QPushButton(Q(caption), page);
    b->setObjectName(QString::fromStdString(kind));
    // The inner [&] refers to the outer lambda's own copy of Kind, which lives as long as the
    // connection.
    connect(b, &QPushButton::clicked, this, [this, kind] { UIBridge::Guarded(this, [&] { AddRecord(kind); }); });
    buttons->addWidget(b);
    return b;
  };
  add("PIT-11", "cmdDodajPIT11");
  add("PIT-8C", "cmdDodajPIT8c");
  add("PIT-40A/11A", "cmdDodajPIT11A40A");
  // Created hidden and never added to the layout, so it is only a named child of the page.
  auto* pit40 = new QPushButton("PIT-40", page);
  pit40->hide();
  // The same QMenu object goes on both pages' tool buttons, so its actions and their connections
  // are made once only.
  for (auto [caption, menu] : {std::pair{"Działalność i najem", mnuDzialalnoscNajem}, std::pair{"Pozostałe", mnuPozostale}}) {
    auto* b = new QToolButton(page);
    b->setText(Q(caption));
    b->setPopupMode(QToolButton::InstantPopup);
    b->setMenu(menu);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // itemAt(0) is the PIT-11 button, added first by add above, so the tool buttons match its
    // height. This depends on the order of the add calls.
    b->setMinimumHeight(buttons->itemAt(0)->widget()->sizeHint().height());
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  v->addLayout(buttons);
  // A reference into tvDochody, so assigning Grid fills the member for the person.
  QTableWidget*& grid = tvDochody[o];
  grid = new QTableWidget(0, 2, page);
  grid->setObjectName(p ? "tvPodatnik" : "tvMalzonek");
  grid->setHorizontalHeaderLabels({"Typ", "Nazwa"});
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setColumnWidth(0, 220);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setAlternatingRowColors(true);
  // The grid pointer is captured by value, so the handler keeps acting on this person's list.
  connect(grid, &QTableWidget::cellDoubleClicked, this, [this, grid] { UIBridge::Guarded(this, [&] { EditRecord(grid); }); });
  v->addWidget(grid, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* edit = new QPushButton(Q("Edytuj przychód"), page);
  edit->setObjectName(p ? "cmdEdytujPrzychod" : "cmdEdytujPrzychodMalzonek");
  auto* del = new QPushButton(Q("Usuń przychód"), page);
  del->setObjectName(p ? "cmdUsunPrzychod" : "cmdUsunPrzychodMalzonek");
  connect(edit, &QPushButton::clicked, this, [this, grid] { UIBridge::Guarded(this, [&] { EditRecord(grid); }); });
  connect(del, &QPushButton::clicked, this, [this, grid] { DeleteRecord(grid); });
  row->addWidget(edit);
  row->addWidget(del);
  v->addLayout(row);
}

void TPITCreatorForm::BuildAdvancesPage(QWidget* page, TOsoba o, int pair) {
  // Object name suffixes per pair. Example: pair 1, paid column (k = 1), month 3, taxpayer gives
  // "txtZaliczkaZaplaconaL3Podatnik".
  static const char* const kLetters[5] = {"", "L", "N", "R", "NR"};
  // The copy button's suffix table; pair 4 gives "cmdKopiujZaliczkiRNPodatnik" while its boxes use
  // "NR".
  static const char* const kCopy[5] = {"", "L", "N", "R", "RN"};
  const char* who = o == Podatnik ? "Podatnik" : "Malzonek";
  auto* v = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  // Pairs 3 and 4 are the two flat-rate pages and get their own column headings.
  grid->addWidget(Heading(pair >= 3 ? "Ryczałt należny" : "Zaliczka należna", page), 0, 1);
  grid->addWidget(Heading(pair >= 3 ? "Ryczałt wpłacony" : "Zaliczka wpłacona", page), 0, 2);
  for (int k = 0; k < 2; ++k) {
    // Two families per page, due (k = 0) and paid (k = 1). Example: pair 2, k = 1 gives family 5;
    // pair 4 reaches family 9, so RodzinaZaliczekCount must be at least 10.
    const int family = pair * 2 + k;
    for (int m = 0; m < 12; ++m) {
      TMoneyBox* box = new TMoneyBox(page);
      box->setObjectName(QString("txtZaliczka%1%2%3%4")
                             .arg(k ? "Zaplacona" : "")
                             .arg(kLetters[pair])
                             .arg(m + 1)
                             .arg(who));
      // The tag is the month number 1-12, the same in both columns and for both persons.
      box->setProperty("Tag", m + 1);
      // textChanged is emitted for code-set text too, so AdvanceChanged runs after a copy or a
      // load as well as after typing.
      connect(box, &QLineEdit::textChanged, this, [this, o, family] { AdvanceChanged(o, family); });
      txtZaliczka[o][family][m] = box;
      // Month captions go in column 0 only once, with the due column; grid rows 1-12 are the
      // months and row 0 holds the headings.
      if (k == 0) grid->addWidget(new QLabel(Q(kMonths[m]), page), m + 1, 0);
      grid->addWidget(box, m + 1, k + 1);
    }
    // The sums sit in row 13, under month 12, one per column.
    txtZaliczkaSuma[o][family] = new TMoneyBox(page, true);
    txtZaliczkaSuma[o][family]->setObjectName(
        QString("txtZaliczka%1Suma%2%3").arg(k ? "Zaplacona" : "").arg(kLetters[pair]).arg(who));
    grid->addWidget(txtZaliczkaSuma[o][family], 13, k + 1);
  }
  grid->addWidget(Heading("Razem:", page), 13, 0);
  auto* copy = new QPushButton(Q("Kopiuj należne do wpłaconych  →"), page);
  copy->setObjectName(QString("cmdKopiujZaliczki%1%2").arg(kCopy[pair]).arg(who));
  copy->setToolTip(Q("Przepisz kwoty należne do kolumny kwot wpłaconych"));
  // The page number is worked out here because KopiujZaliczki takes a page. Example: spouse, pair
  // 2 gives tabZaliczkiMalzonkaNajem.
  const int pageIndex = (o == Podatnik ? tabZaliczkiPodatnika : tabZaliczkiMalzonka) + pair;
  connect(copy, &QPushButton::clicked, this, [this, pageIndex] { KopiujZaliczki(pageIndex); });
  // The copy button spans both amount columns in row 14.
  grid->addWidget(copy, 14, 1, 1, 2);
  // The empty column 3 takes the spare width, so the amount columns keep their natural size on the
  // left.
  grid->setColumnStretch(3, 1);
  v->addLayout(grid);
  v->addStretch(1);
}

// Grid is a reference to the caller's member, so creating the table here fills tvDzieci,
// tvRehabilitacja[...] or tvDarowizny.
void TPITCreatorForm::BuildListPage(QWidget* page, QTableWidget*& grid, const QStringList& columns,
                                    const std::vector<std::pair<QString, std::string>>& addButtons,
                                    const QString& editCaption, const QString& deleteCaption) {
  auto* v = new QVBoxLayout(page);
  auto* top = new QHBoxLayout;
  for (const auto& [caption, kind] : addButtons) {
    auto* b = new QPushButton(caption, page);
    b->setObjectName(QString::fromStdString(kind));
    // The kind is copied into the capture, so the handler does not depend on the addButtons
    // vector, which is a temporary in BuildPages.
    const std::string k = kind;
    connect(b, &QPushButton::clicked, this, [this, k] { UIBridge::Guarded(this, [&] { AddRecord(k); }); });
    top->addWidget(b);
  }
  top->addStretch(1);
  v->addLayout(top);
  grid = new QTableWidget(0, static_cast<int>(columns.size()), page);
  grid->setHorizontalHeaderLabels(columns);
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setColumnWidth(0, 160);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->verticalHeader()->hide();
  grid->setAlternatingRowColors(true);
  // Handlers capture the table pointer itself, not the reference parameter Grid.
  QTableWidget* g = grid;
  connect(g, &QTableWidget::cellDoubleClicked, this, [this, g] { UIBridge::Guarded(this, [&] { EditRecord(g); }); });
  v->addWidget(grid, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // Unlike the income pages, these edit and delete buttons get no object names.
  auto* edit = new QPushButton(editCaption, page);
  auto* del = new QPushButton(deleteCaption, page);
  connect(edit, &QPushButton::clicked, this, [this, g] { UIBridge::Guarded(this, [&] { EditRecord(g); }); });
  connect(del, &QPushButton::clicked, this, [this, g] { DeleteRecord(g); });
  row->addWidget(edit);
  row->addWidget(del);
  v->addLayout(row);
}

}  // namespace kv::pit
