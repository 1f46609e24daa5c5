// The wizard window's behaviour (PITCreatorFrm.h); its pages are built in PITCreatorPages.cpp.
#include "pitwizard/PITCreatorFrm.h"

#include <QEvent>
#include <QKeyEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <filesystem>

#include "bridge/QtBridge.h"
#include "catalogue/DefinitionsDatabase.h"
#include "catalogue/FormReports.h"
#include "dbforms/InfoFrm.h"
#include "domain/Udzialy.h"
#include "lists/ListServices.h"
#include "nodesets/DBTree.h"
#include "pitwizard/InputDialogs.h"
#include "pitwizard/ReliefDialogs.h"
#include "pitwizard/core/PITDeclarationMaker.h"
#include "pitwizard/core/PITRecords.h"
#include "sql/SQLite.h"
#include "vx/VXLibSystem.h"
#include "windows/LookUpFrm.h"

namespace kv::pit {

namespace {

using UIBridge::Q;  // the one conversion of the program's texts for the window

// The countries of the definitions database's "kraje" by name (none when it is unavailable).
std::vector<TKraj> KrajeZDefinicji() {
  // Any failure, whether the database cannot be opened or a query or field lookup throws, leaves
  // the wizard with an empty country list rather than an error.
  std::vector<TKraj> kraje;
  try {
    std::unique_ptr<TSQLiteDatabase> db = OpenDefinitionsDatabase("");
    if (!db) return kraje;
    TSQLQuery q(*db, "SELECT * FROM kraje ORDER BY Nazwa");
    for (bool row = q.Open(); row; row = q.Next()) {
      // The MetodaOpodatkowania column is optional: FieldIndex gives a negative index when the
      // column is absent, and the country then gets an empty method.
      const int metoda = q.FieldIndex("MetodaOpodatkowania");
      kraje.push_back({q.AsString(q.FieldByName("Nazwa")), q.AsString(q.FieldByName("Kod")),
                       metoda >= 0 ? q.AsString(metoda) : std::string()});
    }
  } catch (const std::exception&) {
    // A row list cut off by an exception is dropped whole instead of being kept partly filled.
    kraje.clear();
  }
  return kraje;
}

// True for the taxpayer's and the spouse's ranges of advance pages; UpdateInfoPanel gives these
// pages a lower help pane (48 rather than 72 pixels).
bool IsAdvancesPage(int page) {
  return (page >= tabZaliczkiPodatnika && page <= tabZaliczkiPodatnikaNajemRyczalt) ||
         (page >= tabZaliczkiMalzonka && page <= tabZaliczkiMalzonkaNajemRyczalt);
}

}  // namespace

TPITCreatorForm::TPITCreatorForm(QWidget* aOwner, bool autoFree, bool topLevel)
    : TSDBEditForm(nullptr, aOwner, autoFree, topLevel) {
  // Registers the PIT record kinds before any page or answer store uses them.
  RegisterPITRecords();
  SetSemiModalDoNotSetFocusOnOwner(true);
  setWindowTitle(QString::fromUtf8("Kreator PIT"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // Small enough for a laptop's screen (1366 x 768 less a panel and the title bar): a page taller than its
  // room scrolls.
  setMinimumSize(850, 560);
  resize(1060, 700);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 8);
  pagesWizard = new TWizardPages(this);
  outer->addWidget(pagesWizard, 1);
  // The right column: the page's heading, the help pane and the page itself (the page control's stack).
  auto* stack = pagesWizard->findChild<QStackedWidget*>();
  auto* right = new QWidget(pagesWizard);
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(16, 12, 16, 4);
  lblPageCaption = new QLabel(right);
  lblPageCaption->setStyleSheet("QLabel { font-size: 15pt; font-weight: bold; color: #1f3b63; }");
  rv->addWidget(lblPageCaption);
  HtmlView = new QTextBrowser(right);
  HtmlView->setObjectName("HtmlView");
  HtmlView->setOpenLinks(false);
  HtmlView->setStyleSheet("QTextBrowser { background: white; border: 1px solid #d5dde8; }");
  QFont help("Verdana", 10);
  HtmlView->setFont(help);
  HtmlView->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(HtmlView, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { VXLib::OpenURL(url.toString().toStdString()); });
  rv->addWidget(HtmlView);
  static_cast<QHBoxLayout*>(pagesWizard->layout())->removeWidget(stack);
  auto* pageScroll = new QScrollArea(right);
  pageScroll->setObjectName("pageScroll");
  pageScroll->setFrameShape(QFrame::NoFrame);
  pageScroll->setWidgetResizable(true);
  pageScroll->setWidget(stack);
  rv->addWidget(pageScroll, 1);
  static_cast<QHBoxLayout*>(pagesWizard->layout())->addWidget(right, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(16, 0, 16, 0);
  buttons->addStretch(1);
  cmdPrev = new QPushButton(QString::fromUtf8("‹  Poprzedni krok"), this);
  cmdNext = new QPushButton(QString::fromUtf8("Następny krok  ›"), this);
  cmdNext->setDefault(true);
  cmdPrev->setMinimumWidth(150);
  cmdNext->setMinimumWidth(150);
  buttons->addWidget(cmdPrev);
  buttons->addWidget(cmdNext);
  outer->addLayout(buttons);
  // Both buttons run through UIBridge::Guarded, so an exception from navigation is handled there
  // instead of leaving the slot.
  connect(cmdPrev, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [this] { cmdPrevClick(); }); });
  connect(cmdNext, &QPushButton::clicked, this, [this] { UIBridge::Guarded(this, [this] { cmdNextClick(); }); });

  // Pages must exist before the page-change handler is attached, and the handler must be attached
  // before pages are hidden or shown.
  BuildPages();
  pagesWizard->OnPageChanging = [this](int page) { PageChanging(page); };
  // The housing relief page starts hidden, and UpdateVisibility keeps it hidden.
  pagesWizard->SetPageVisible(tabUlgiMieszkaniowe, false);
}

TPITCreatorForm::~TPITCreatorForm() {
  // The generated declarations are released first; then the person lookup window the wizard owns
  // is destroyed.
  FDeclarations.ZwolnijPity();
  FWlascicieleLookUp.reset();
}

TPITAnswerStore& TPITCreatorForm::Kdb() {
  // Created on first use with FStoreFolder, so the store folder must be set before anything loads
  // or saves answers.
  if (!FKdb) FKdb = std::make_unique<TPITAnswerStore>(FStoreFolder);
  return *FKdb;
}

// ---- Loading ----------------------------------------------------------------------------------------------

void TPITCreatorForm::InitNewRow() {
  // Default answers for a new run: individual taxation and the first filing purpose, with the
  // taxpayer node, when set, as the taxpayer.
  rbSposobOpodatkowania_indywidualnie->setChecked(true);
  rgCelZlozenia[0]->setChecked(true);
  FAnswers.SposobOpodatkowania = TSposobOpodatkowania::Indywidualnie;
  FAnswers.CelZlozenia = 0;
  if (FPodatnik1Node != nullptr) FAnswers.Osoba[Podatnik] = FPodatnik1Node->ID();
  ShowPersonName(1, FPodatnik1Node);
  ShowPersonName(2, nullptr);
  // Only a run with no stored answer set (FID 0) counts as new.
  if (FID == 0) FIsNewRun = true;
}

void TPITCreatorForm::AfterLoadData() {
  // The person lookup and record dialogs need the tree, so loading stops here without one.
  if (FTree == nullptr) throw Exception("Nie ustawiono FTree.");
  // The wizard owns it: the window that opened the wizard is disabled while the wizard runs, and so would be
  // the windows it owns.
  FWlascicieleLookUp = std::make_unique<TWlascicieleLookUpForm>(FTree, nullptr, this, false);
  // The countries are read once and then reused for later loads.
  if (FKraje.empty()) FKraje = KrajeZDefinicji();
  if (FID != 0) {
    LoadAnswers();  // the defaults first, so a set that lacks a key keeps them
    Wczytaj();
  } else {
    LoadAnswers();
  }
  UpdateVisibility();
}

void TPITCreatorForm::Wczytaj() {
  if (FID == 0) return;
  // Load fills FAnswers for this FID.
  Kdb().Load(FID, FAnswers);
  for (TOsoba o : {Podatnik, Malzonek}) {
    TUdzialowiec* node = nullptr;
    // A stored person resolves to null when the ID is not chosen, the node is missing from the
    // tree or the node is not a TUdzialowiec; the label then shows "...".
    if (FAnswers.Wskazany(o) && FTree != nullptr)
      node = dynamic_cast<TUdzialowiec*>(FTree->GetNode(FAnswers.Osoba[o], false, false));
    (o == Podatnik ? FPodatnik1Node : FPodatnik2Node) = node;
    ShowPersonName(o == Podatnik ? 1 : 2, node);
  }
  // Copies the loaded answers into the controls, which the earlier LoadAnswers in AfterLoadData
  // only filled with defaults.
  LoadAnswers();
}

void TPITCreatorForm::Zapisz() {
  // Controls go into FAnswers first, so the save holds what is on screen.
  StoreAnswers();
  int64_t id = FID;
  // Save may give a new answer set its ID; the ID is copied back so later saves update the same
  // set.
  Kdb().Save(FAnswers, id);
  FID = id;
  // Each generated declaration is stamped with the saved set's ID, narrowed to 32 bits.
  FDeclarations.StampCreatorID(static_cast<int32_t>(FID));
}

// ---- The answers and the controls -------------------------------------------------------------------------

void TPITCreatorForm::StoreAnswers() {
  TPITAnswers& a = FAnswers;
  using S = TSposobOpodatkowania;
  // Checked from the first radio button to the last; when none of the other three is checked the
  // answer is individual taxation.
  a.SposobOpodatkowania = rbSposobOpodatkowania_wspolnie->isChecked()            ? S::Wspolnie
                          : rbSposobOpodatkowania_indywidualniedead->isChecked() ? S::IndywidualnieDead
                          : rbSposobOpodatkowania_samwych->isChecked()           ? S::SamWych
                                                                                 : S::Indywidualnie;
  for (int i = 0; i < 2; ++i) a.OpcjeOpodatkowania[i] = chkgOpcjeOpodatkowania[i]->isChecked();
  // -1 means neither purpose button is checked.
  a.CelZlozenia = rgCelZlozenia[0]->isChecked() ? 0 : rgCelZlozenia[1]->isChecked() ? 1 : -1;
  a.DodatkoweInformacje = txtDodatkoweInformacje->toPlainText().toStdString();
  for (TOsoba o : {Podatnik, Malzonek}) {
    for (int k = 0; k < SkladkaZUSCount; ++k) a.ZUS[o][k] = txtZUS[o][k]->Value();
    for (int f = 0; f < RodzinaZaliczekCount; ++f)
      for (int m = 0; m < 12; ++m) a.Zaliczki[o][f][m] = txtZaliczka[o][f][m]->Value();
    for (int m = 0; m < 12; ++m) a.Internet[o][m] = txtInternet[o][m]->Value();
  }
  a.UlgaInternetowa = chkUlgaInternetowa->isChecked();
  a.UlgaProrodzinna = chkUlgaProrodzinna->isChecked();
  a.UlgaRehabilitacyjna = chkUlgaRehabilitacyjna->isChecked();
  a.UlgaDarowizny = chkDarowizny->isChecked();
}

void TPITCreatorForm::LoadAnswers() {
  const TPITAnswers& a = FAnswers;
  using S = TSposobOpodatkowania;
  // The old flag value is put back at the end, so a call nested inside UpdateVisibility leaves
  // that call's guard in place.
  const bool wasLoading = FUpdatingVisibility;
  FUpdatingVisibility = true;  // the controls' own handlers stay quiet while they are filled
  rbSposobOpodatkowania_indywidualnie->setChecked(a.SposobOpodatkowania == S::Indywidualnie);
  rbSposobOpodatkowania_wspolnie->setChecked(a.SposobOpodatkowania == S::Wspolnie);
  rbSposobOpodatkowania_indywidualniedead->setChecked(a.SposobOpodatkowania == S::IndywidualnieDead);
  rbSposobOpodatkowania_samwych->setChecked(a.SposobOpodatkowania == S::SamWych);
  for (int i = 0; i < 2; ++i) chkgOpcjeOpodatkowania[i]->setChecked(a.OpcjeOpodatkowania[i]);
  for (int i = 0; i < 2; ++i) rgCelZlozenia[i]->setChecked(a.CelZlozenia == i);
  {
    // The blocker keeps the text box's change handler from firing while it is filled.
    const QSignalBlocker block(txtDodatkoweInformacje);
    txtDodatkoweInformacje->setPlainText(Q(a.DodatkoweInformacje));
  }
  for (TOsoba o : {Podatnik, Malzonek}) {
    for (int k = 0; k < SkladkaZUSCount; ++k) txtZUS[o][k]->SetValue(a.ZUS[o][k]);
    for (int f = 0; f < RodzinaZaliczekCount; ++f)
      for (int m = 0; m < 12; ++m) txtZaliczka[o][f][m]->SetValue(a.Zaliczki[o][f][m]);
    for (int m = 0; m < 12; ++m) txtInternet[o][m]->SetValue(a.Internet[o][m]);
    // The total comes from the answers, not from the twelve boxes, since the boxes' handlers are
    // quiet here.
    txtInternetRazem[o]->SetValue(a.InternetRazem(o));
  }
  chkUlgaInternetowa->setChecked(a.UlgaInternetowa);
  chkUlgaProrodzinna->setChecked(a.UlgaProrodzinna);
  chkUlgaRehabilitacyjna->setChecked(a.UlgaRehabilitacyjna);
  chkDarowizny->setChecked(a.UlgaDarowizny);
  // The flag is restored before RefreshGrids, so the UpdateVisibility that RefreshGrids calls only
  // runs when LoadAnswers was not itself called during one.
  FUpdatingVisibility = wasLoading;
  RefreshGrids();
}

void TPITCreatorForm::ShowPersonName(int kto, TUdzialowiec* node) {
  QLabel* label = kto == 1 ? lblPodatnik1Nazwisko : lblPodatnik2Nazwisko;
  label->setText(node != nullptr ? Q(node->FImie + " " + node->FNazwisko) : QString("..."));
}

// ---- Flags, pages and the help pane -----------------------------------------------------------------------

void TPITCreatorForm::UpdateFlags() {
  // Flags are worked out from the controls' current state, not from the last saved answers.
  StoreAnswers();
  FFlags = pit::UpdateFlags(FAnswers);
}

void TPITCreatorForm::UpdateVisibility() {
  // Re-entrancy guard: filling controls below fires their handlers, which would call this again.
  if (FUpdatingVisibility) return;
  FUpdatingVisibility = true;
  try {
    StoreAnswers();
    const TPITPages p = pit::UpdateVisibility(FAnswers, FFlags);
    // The rules may have changed the second taxation option, so its box is set back from the
    // answers.
    chkgOpcjeOpodatkowania[1]->setChecked(FAnswers.OpcjeOpodatkowania[1]);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdWybierzMalzonka, lblPodatnik2, lblPodatnik2Nazwisko})
      w->setVisible(p.MalzonekKontrolki);
    chkgOpcjeOpodatkowania[1]->setEnabled(p.MalzonekKontrolki);
    grpInternetMalzonek->setVisible(p.InternetMalzonek);
    // One entry for each page index in order; the second to last is always hidden and the last
    // always shown, and the others follow the rules.
    const bool shown[PITPageCount] = {true, true, p.Przychody, p.ZUSPodatnika, p.ZaliczkiPodatnika,
                                      p.ZaliczkiPodatnikaLiniowy, p.ZaliczkiPodatnikaNajem, p.ZaliczkiPodatnikaRyczalt,
                                      p.ZaliczkiPodatnikaNajemRyczalt, p.PrzychodyMalzonka, p.ZUSMalzonka,
                                      p.ZaliczkiMalzonka, p.ZaliczkiMalzonkaLiniowy, p.ZaliczkiMalzonkaNajem,
                                      p.ZaliczkiMalzonkaRyczalt, p.ZaliczkiMalzonkaNajemRyczalt, p.Ulgi,
                                      p.UlgaInternetowa, p.UlgaNaDzieci, p.UlgaRehabilitacyjnaPodatnik,
                                      p.UlgaRehabilitacyjnaMalzonek, p.Darowizny, false, true};
    for (int i = 0; i < PITPageCount; ++i) pagesWizard->SetPageVisible(i, shown[i]);
  } catch (...) {
    // The guard is cleared before rethrowing, so one failure does not silence later updates.
    FUpdatingVisibility = false;
    throw;
  }
  FUpdatingVisibility = false;
}

void TPITCreatorForm::LoadHelp(int page) {
  const TPITPageDesc& d = PITPageDesc(page);
  QString html;
  if (d.HelpFile != nullptr) {
    // Help pages are read from the html folder under the program folder; a file that is missing or
    // cannot be opened gives empty html.
    QFile file(Q((std::filesystem::path(VXLib::ProgramFolder()) / "html" / d.HelpFile).string()));
    if (file.open(QIODevice::ReadOnly)) html = QString::fromUtf8(file.readAll());
  }
  // A missing page: the page's short guide.
  if (html.isEmpty())
    html = "<p style=\"color:#324055\">" + QString::fromUtf8(d.Guide).toHtmlEscaped() + "</p>";
  HtmlView->setHtml(html);
}

void TPITCreatorForm::UpdateInfoPanel(int page) {
  // A negative page means the page now active.
  if (page < 0) page = pagesWizard->ActivePage();
  UpdateFlags();
  lblPageCaption->setText(pagesWizard->Caption(page));
  if (page == tabGotowe) {
    if (FMakerFactory) {
      // A factory, when set, replaces the standard declaration maker.
      FMaker = FMakerFactory(*this);
    } else if (FormReports() != nullptr && FTree != nullptr) {
      FMaker = std::make_unique<TPITDeclarationMaker>(*FormReports(), *FTree, FPodatnik1Node, FPodatnik2Node);
    }
    // Spouse data goes to the maker only when a spouse is chosen; otherwise nullptr is passed.
    TPITOsobaDane spouse;
    if (FPodatnik2Node != nullptr) {
      const TUdzialowiec& m = *FPodatnik2Node;
      spouse.NIP = m.FNIP, spouse.PESEL = m.FPESEL, spouse.Nazwisko = m.FNazwisko, spouse.Imie = m.FImie;
      spouse.DataUrodzenia = m.FDataUrodzenia;
      // The address of residence (the return's "aktualny adres zamieszkania"), not the registered one.
      spouse.Ulica = m.FUlica, spouse.Dom = m.FDom, spouse.Lokal = m.FLokal, spouse.Miejscowosc = m.FMiejsowosc;
      spouse.Kod = m.FKod, spouse.Poczta = m.FPoczta, spouse.Gmina = m.FGmina, spouse.Powiat = m.FPowiat;
      spouse.Wojewodztwo = m.FWojewodztwo, spouse.Kraj = m.FKraj;
    }
    // Without a maker no declarations are built, and the summary is made from whatever
    // FDeclarations already holds.
    if (FMaker) FDeclarations.TworzPity(FAnswers, *FMaker, FPodatnik2Node != nullptr ? &spouse : nullptr);
    FSummary = UpdatePITInfo(FDeclarations, FPodatnik2Node != nullptr, VXLib::ProgramFolder());
    chkTworzObydwieWersje->setVisible(FSummary.ObydwieWersjeVisible);
    // A hidden "both versions" box is also unticked, so btnSaveAndCreateClick cannot act on a
    // stale tick.
    if (!FSummary.ObydwieWersjeVisible) chkTworzObydwieWersje->setChecked(false);
    btnSaveAndCreate->setEnabled(FSummary.CreateEnabled);
    // The headings shown at the pane's scale (the pane's rich text keeps headings at their own size).
    QString html = Q(FSummary.Html);
    html.replace("<h1>", "<p style=\"font-size: 14pt; font-weight: bold; color: #1f3b63; margin-top: 8px\">");
    html.replace("</h1>", "</p>");
    HtmlView->setHtml(html);
    // The summary takes the room; the page below it keeps only its box and button.
    HtmlView->setMaximumHeight(QWIDGETSIZE_MAX);
    HtmlView->setMinimumHeight(300);
    // The summary page gives the help pane the stretch and caps the page area at the final page's
    // own height.
    SetSummaryLayout(true);
  } else if (page != tabUlgiMieszkaniowe) {
    LoadHelp(page);
    HtmlView->setMinimumHeight(0);
    HtmlView->setMaximumHeight(IsAdvancesPage(page) ? 48 : 72);
    SetSummaryLayout(false);
  }
  // Next is disabled on the final page and Previous on the first.
  cmdNext->setEnabled(page != tabGotowe);
  cmdPrev->setEnabled(page != tabSposobOpodatkowania);
}

void TPITCreatorForm::SetSummaryLayout(bool summary) {
  auto* column = static_cast<QVBoxLayout*>(HtmlView->parentWidget()->layout());
  auto* stack = HtmlView->parentWidget()->findChild<QStackedWidget*>();
  auto* pageScroll = HtmlView->parentWidget()->findChild<QScrollArea*>("pageScroll");
  column->setStretchFactor(HtmlView, summary ? 1 : 0);
  column->setStretchFactor(pageScroll, summary ? 0 : 1);
  // Capping at the final page's size hint leaves the pane all the remaining height; other pages
  // lift the cap.
  pageScroll->setMaximumHeight(summary ? stack->widget(tabGotowe)->sizeHint().height() : QWIDGETSIZE_MAX);
}

void TPITCreatorForm::PageChanging(int page) {
  // Guarded so an error while building the summary or loading help does not escape the page
  // change.
  UIBridge::Guarded(this, [&] { UpdateInfoPanel(page); });
}

// ---- Navigation -------------------------------------------------------------------------------------------

void TPITCreatorForm::cmdNextClick() {
  const int active = pagesWizard->ActivePage();
  if (active == PITPageCount - 1) return;
  // Skips hidden pages; if no later page is visible nothing happens.
  for (int p = active + 1; p < PITPageCount; ++p)
    if (pagesWizard->PageVisible(p)) return pagesWizard->SetActivePage(p);
}

void TPITCreatorForm::cmdPrevClick() {
  const int active = pagesWizard->ActivePage();
  if (active == 0) return;
  // Steps back over hidden pages to the nearest visible one.
  for (int p = active - 1; p >= 0; --p)
    if (pagesWizard->PageVisible(p)) return pagesWizard->SetActivePage(p);
}

bool TPITCreatorForm::event(QEvent* e) {
  if (e->type() == QEvent::Show) {
    // The base placement, then the first page.
    pagesWizard->SetActivePage(tabSposobOpodatkowania);
  } else if (e->type() == QEvent::WindowActivate) {
    // Kept inside the work area; the help pane read again (the summary stays as it is).
    FitToWorkArea();
    const int page = pagesWizard->ActivePage();
    // The summary and housing pages keep their pane, since reloading help would replace it.
    if (page != tabGotowe && page != tabUlgiMieszkaniowe) LoadHelp(page);
  }
  return TSDBEditForm::event(e);
}

// ---- Closing ----------------------------------------------------------------------------------------------

bool TPITCreatorForm::GetNeedSave() const {
  // Changes need saving only when at least one person is chosen; edits with no taxpayer or spouse
  // are dropped on close.
  return ModifiedFlag() && (FAnswers.Wskazany(Podatnik) || FAnswers.Wskazany(Malzonek));
}

// True lets the window close.
bool TPITCreatorForm::FormCloseQuery() {
  if (!GetNeedSave()) return true;
  if (FID != 0) {
    // For a saved run, Yes saves and closes, No closes without saving, and Cancel keeps the wizard
    // open; No is the default button.
    switch (ShowInfo(nullptr, this, "Pytanie", "Czy zapisać zmiany wprowadzone w kreatorze PIT?",
                     {btYes, btNo, btCancel}, pctQuestion, true, btNo)) {
      case drCancel: return false;
      case drYes: Zapisz(); return true;
      default: return true;
    }
  }
  const TDialogResult answer = ShowInfo(
      nullptr, this, "Pytanie",
      "Jeśli opuścisz kreator bez wygenerowania PIT-ów to wszystkie dane, które wprowadziłeś w kreatorze zostną "
      "utracone. Czy chcesz opuścić kreator bez generowania zeznań PIT?",
      {btYes, btNo}, pctQuestion, true, btNo);
  // For a new run, only No keeps the wizard open; any other answer closes it and loses the data.
  return answer != drNo;
}

void TPITCreatorForm::btnSaveAndCreateClick() {
  Zapisz();
  ShowThem(chkTworzObydwieWersje->isChecked());
  // Clearing the modified mark before closing makes FormCloseQuery allow the close without asking.
  SetModified(false);
  close();
}

void TPITCreatorForm::ShowThem(bool showAll) {
  // Captions and lookup roots come from the standard maker only; with another maker each form
  // opens with an empty TInfo.
  auto* maker = dynamic_cast<TPITDeclarationMaker*>(FMaker.get());
  for (std::unique_ptr<OXNFormReportData>& d : FDeclarations.ShowThem(showAll)) {
    TPITDeclarationMaker::TInfo info;
    if (maker != nullptr) info = maker->Info(*d);
    // Each declaration is moved into its own form window, so FDeclarations no longer holds it
    // afterwards.
    ListWindows().EditForm(*FTree, std::move(d), info.Caption, info.LookUpRoot, true, true);
  }
}

// ---- Persons ----------------------------------------------------------------------------------------------

void TPITCreatorForm::UstawOsobe(int kto, TUdzialowiec* node) {
  // A null node, e.g. a cancelled pick or a node of another type, changes nothing.
  if (node == nullptr) return;
  const TOsoba o = kto == 1 ? Podatnik : Malzonek;
  (o == Podatnik ? FPodatnik1Node : FPodatnik2Node) = node;
  FAnswers.Osoba[o] = node->ID();
  ShowPersonName(kto, node);
  MarkModified();
  UpdateVisibility();
}

void TPITCreatorForm::WybierzOsobe(int kto) {
  UIBridge::Guarded(this, [&] {
    if (!FWlascicieleLookUp) return;
    const TOsoba o = kto == 1 ? Podatnik : Malzonek;
    TGUID selected;
    // The lookup opens on the person now chosen; a cancel or a null GUID leaves the choice as it
    // was.
    if (!FWlascicieleLookUp->Execute(FAnswers.Osoba[o], selected, false, 0, {}) || selected == GUID_NULL) return;
    UstawOsobe(kto, dynamic_cast<TUdzialowiec*>(FTree->GetNode(selected, false, false)));
  });
}

// ---- Amounts ----------------------------------------------------------------------------------------------

void TPITCreatorForm::AdvanceChanged(TOsoba o, int family) {
  // Sums the twelve months of one advance family into its total box, e.g. twelve payments of 250
  // give 3000.
  double sum = 0;
  for (TMoneyBox* box : txtZaliczka[o][family]) sum += box->Value();
  txtZaliczkaSuma[o][family]->SetValue(sum);
  // Filling the boxes while loading must not mark the run as modified.
  if (!FUpdatingVisibility) MarkModified();
}

void TPITCreatorForm::KopiujZaliczki(int page) {
  // Pages from the first spouse advance page onward belong to the spouse.
  const TOsoba o = page >= tabZaliczkiMalzonka ? Malzonek : Podatnik;
  const int pair = page - (o == Podatnik ? tabZaliczkiPodatnika : tabZaliczkiMalzonka);
  // The page's offset picks a pair of families, and the first family's months are copied into the
  // second, e.g. an offset of 1 copies family 2 into family 3.
  for (int m = 0; m < 12; ++m) txtZaliczka[o][pair * 2 + 1][m]->SetValue(txtZaliczka[o][pair * 2][m]->Value());
  AdvanceChanged(o, pair * 2 + 1);
  MarkModified();
}

bool TPITCreatorForm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    const QVariant tag = watched->property("Tag");
    if (tag.isValid()) {
      const int t = tag.toInt();
      // Internet box tags are 1-12 for the taxpayer's months and 21-32 for the spouse's, e.g. tag
      // 23 is the spouse's March (index 2).
      const TOsoba o = t > 20 ? Malzonek : Podatnik;
      const int month = (t > 20 ? t - 20 : t) - 1;
      // Entering a box clears its edited mark; leaving it runs InternetExit, guarded so an error
      // does not escape the event filter.
      if (e->type() == QEvent::FocusIn) FInternetEdited[o][month] = false;
      else UIBridge::Guarded(this, [&] { InternetExit(o, month); });
    }
  }
  return TSDBEditForm::eventFilter(watched, e);
}

void TPITCreatorForm::keyPressEvent(QKeyEvent* e) {
  // Enter in a money box moves to the next field instead of pressing the default button, which is
  // "Następny krok".
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && dynamic_cast<TMoneyBox*>(focusWidget()) != nullptr) {
    focusNextChild();
    return;
  }
  TSDBEditForm::keyPressEvent(e);
}

void TPITCreatorForm::InternetExit(TOsoba o, int month) {
  // Only a box marked as edited copies its value forward; this function itself clears the mark.
  if (FInternetEdited[o][month]) {
    FInternetEdited[o][month] = false;
    TMoneyBox* edit = txtInternet[o][month];
    // Writing the value back shows it in the box's own format before it is copied.
    edit->SetValue(edit->Value());
    const double value = edit->Value();
    // Copies into the following months until the first month already at 0.1 or more, e.g. 60 typed
    // in March fills April-December, but stops before a June that holds 50.
    for (int m = month + 1; m < 12 && txtInternet[o][m]->Value() < 0.1; ++m) txtInternet[o][m]->SetValue(value);
  }
  for (TOsoba p : {Podatnik, Malzonek}) {
    // Leaving a spouse box recomputes only the spouse's total; leaving a taxpayer box recomputes
    // both totals.
    if (o == Malzonek && p == Podatnik) continue;
    double sum = 0;
    for (TMoneyBox* box : txtInternet[p]) sum += box->Value();
    txtInternetRazem[p]->SetValue(sum);
  }
  UpdateFlags();
}

// ---- The lists --------------------------------------------------------------------------------------------

void TPITCreatorForm::RefreshGrids() {
  auto fill = [](QTableWidget* grid, const TSQLDBObjectList& list, auto columns) {
    grid->setUpdatesEnabled(false);
    // Sorting is off while rows are filled so rows do not move mid-fill; the grid is then sorted
    // by the first column.
    grid->setSortingEnabled(false);
    grid->setRowCount(static_cast<int>(list.size()));
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
      const std::vector<std::string> texts = columns(*list[static_cast<size_t>(i)]);
      for (int c = 0; c < static_cast<int>(texts.size()); ++c) {
        auto* item = new QTableWidgetItem(Q(texts[static_cast<size_t>(c)]));
        // Each cell keeps its record's list index, so after sorting FocusedIndex still maps a row
        // back to the list.
        item->setData(Qt::UserRole, i);
        grid->setItem(i, c, item);
      }
    }
    grid->setSortingEnabled(true);
    grid->sortByColumn(0, Qt::AscendingOrder);
    grid->setUpdatesEnabled(true);
  };
  auto typeAndName = [](const TSQLDBObject& r) -> std::vector<std::string> {
    if (const auto* d = dynamic_cast<const TDochod*>(&r)) return {d->NazwaTypu(), d->FNazwa};
    if (const auto* u = dynamic_cast<const TUlga*>(&r)) return {u->NazwaTypu(), u->FNazwa};
    // A record of neither kind shows two empty cells.
    return {"", ""};
  };
  for (TOsoba o : {Podatnik, Malzonek}) {
    fill(tvDochody[o], FAnswers.Dochody[o], typeAndName);
    fill(tvRehabilitacja[o], FAnswers.Rehabilitacja[o], typeAndName);
  }
  fill(tvDarowizny, FAnswers.Darowizny, typeAndName);
  fill(tvDzieci, FAnswers.Dzieci, [](const TSQLDBObject& r) -> std::vector<std::string> {
    const auto& d = static_cast<const TDziecko&>(r);
    // An unset birth date (0 or less) shows as an empty cell.
    return {d.FPESEL, d.FImie, d.FNazwisko, d.FDataUrodzenia > 0 ? DateToStr(d.FDataUrodzenia) : std::string()};
  });
  // The lists decide which pages show, so visibility is updated after every refresh.
  UpdateVisibility();
}

TSQLDBObjectList* TPITCreatorForm::ListOf(QTableWidget* grid) {
  for (TOsoba o : {Podatnik, Malzonek}) {
    if (grid == tvDochody[o]) return &FAnswers.Dochody[o];
    if (grid == tvRehabilitacja[o]) return &FAnswers.Rehabilitacja[o];
  }
  if (grid == tvDzieci) return &FAnswers.Dzieci;
  if (grid == tvDarowizny) return &FAnswers.Darowizny;
  // A grid that is not one of the record grids gives nullptr, which the callers treat as nothing
  // to do.
  return nullptr;
}

int TPITCreatorForm::FocusedIndex(QTableWidget* grid) const {
  const int row = grid->currentRow();
  // -1 when no row is current; otherwise the stored list index, not the row number on screen.
  if (row < 0 || grid->item(row, 0) == nullptr) return -1;
  return grid->item(row, 0)->data(Qt::UserRole).toInt();
}

namespace {

// The dialog of a record's kind, most specific kind first; nullptr for a record of no listed kind.
TFormInputForm* DialogFor(TSQLDBObject& r, QWidget* owner, const std::vector<TKraj>& kraje) {
  auto make = [&](auto* dialog, auto* record) -> TFormInputForm* {
    // Each dialog is created with its auto-free flag set and bound to the record it edits.
    dialog->dbo = record;
    return dialog;
  };
  if (auto* x = dynamic_cast<TPIT_11*>(&r)) return make(new TPIT_11_18_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TPIT40A11A*>(&r)) return make(new TPIT_40A_11A_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TPIT_8C*>(&r)) return make(new TPIT_8C_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDziałalnośćWszystko*>(&r)) return make(new TDzialalnosc_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodNajem*>(&r)) return make(new TNajem_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodDzialySpecjalneProdukcjiRolnej*>(&r))
    return make(new TDzialySpecjalne_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodPrawaAutorskie*>(&r)) return make(new TPrawaAutorskie_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodInneZrodla*>(&r)) return make(new TInneDochody_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodDziecka*>(&r)) return make(new TDochodyDziecka_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDochodZagraniczny*>(&r))
    return make(new TDochodyZagraniczne_InputForm(owner, true, false, kraje), x);
  if (auto* x = dynamic_cast<TDochodZbycieNieruchomosciPIT39*>(&r))
    return make(new TZbycieNieruchomosci_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDziecko*>(&r)) return make(new TDziecko_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TUlgaRehabilitacyjna*>(&r)) return make(new TUlgaRehabilitacyjna_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDarowiznaPrzelew*>(&r)) return make(new TDarowizna_InputForm(owner, true, false), x);
  if (auto* x = dynamic_cast<TDarowiznaKrew*>(&r)) return make(new TDarowiznaKrew_InputForm(owner, true, false), x);
  return nullptr;
}

}  // namespace

bool TPITCreatorForm::RunDialog(TSQLDBObject& record, bool isNew) {
  TFormInputForm* dialog = DialogFor(record, this, FKraje);
  // A record with no dialog counts as not accepted.
  if (dialog == nullptr) return false;
  if (isNew) dialog->EditNew();
  else dialog->Edit();
  // Only OK counts as accepted.
  return dialog->ShowModal(true) == TFormInputForm::mrOK;
}

void TPITCreatorForm::AddRecord(const std::string& kind) {
  // The person of the income menus: the taxpayer's on page 3, otherwise the spouse's.
  const bool spouseMenu = pagesWizard->ActivePage() != tabPrzychody;
  struct TKind {
    const char* Name;
    std::function<std::unique_ptr<TSQLDBObject>()> Make;
    TSQLDBObjectList* List;
  };
  auto income = [&](bool spouse) { return &FAnswers.Dochody[spouse ? Malzonek : Podatnik]; };
  // A trailing "Malzonek" marks a spouse button, e.g. "cmdDodajPIT11Malzonek" gives base
  // "cmdDodajPIT11" and the spouse's income list.
  const bool spouseButton = kind.size() > 8 && kind.compare(kind.size() - 8, 8, "Malzonek") == 0;
  std::string base = spouseButton ? kind.substr(0, kind.size() - 8) : kind;
  const TKind kinds[] = {
      {"cmdDodajPIT11", [] { return std::make_unique<TPIT_11>(); }, income(spouseButton)},
      {"cmdDodajPIT8c", [] { return std::make_unique<TPIT_8C>(); }, income(spouseButton)},
      {"cmdDodajPIT11A40A", [] { return std::make_unique<TPIT40A11A>(); }, income(spouseButton)},
      {"mnuDzialalnoscGospodarcza", [] { return std::make_unique<TDziałalnośćWszystko>(); }, income(spouseMenu)},
      {"mnuNajem", [] { return std::make_unique<TDochodNajem>(); }, income(spouseMenu)},
      {"mnuDzialySpecjalne", [] { return std::make_unique<TDochodDzialySpecjalneProdukcjiRolnej>(); }, income(spouseMenu)},
      {"mnuInneZrodla", [] { return std::make_unique<TDochodInneZrodla>(); }, income(spouseMenu)},
      {"mnuPrawaAutorskie", [] { return std::make_unique<TDochodPrawaAutorskie>(); }, income(spouseMenu)},
      {"mnuDochodyZagraniczne", [] { return std::make_unique<TDochodZagraniczny>(); }, income(spouseMenu)},
      {"mnuDochodyMaloletnich", [] { return std::make_unique<TDochodDziecka>(); }, income(spouseMenu)},
      {"mnuZbycieNieruchomosci", [] { return std::make_unique<TDochodZbycieNieruchomosciPIT39>(); }, income(spouseMenu)},
      {"cmdDodajDziecko", [] { return std::make_unique<TDziecko>(); }, &FAnswers.Dzieci},
      {"cmdDodajUlgeRehabilitacyjnaPodatnik", [] { return std::make_unique<TUlgaRehabilitacyjna>(); },
       &FAnswers.Rehabilitacja[Podatnik]},
      {"cmdDodajUlgeRehabilitacyjnaMalzonek", [] { return std::make_unique<TUlgaRehabilitacyjna>(); },
       &FAnswers.Rehabilitacja[Malzonek]},
      {"cmdDodajDarowizne", [] { return std::make_unique<TDarowiznaPrzelew>(); }, &FAnswers.Darowizny},
      {"cmdDodajKrew", [] { return std::make_unique<TDarowiznaKrew>(); }, &FAnswers.Darowizny},
  };
  // A kind of its own ("cmdDodajUlgeRehabilitacyjnaMalzonek"), else the person's statement button.
  for (const TKind& k : kinds) {
    // Matches either the full name or the name without the suffix.
    if (kind != k.Name && base != k.Name) continue;
    std::unique_ptr<TSQLDBObject> record = k.Make();
    try {
      // A new record joins its list only when the dialog ends with OK; otherwise it is freed when
      // record goes out of scope.
      if (RunDialog(*record, true)) {
        k.List->push_back(std::move(record));
        MarkModified();
      }
    } catch (...) {
      // The grids are refreshed even when the dialog throws, so they show the lists as they are
      // before the error goes on.
      RefreshGrids();
      throw;
    }
    RefreshGrids();
    return;
  }
}

void TPITCreatorForm::EditRecord(QTableWidget* grid) {
  TSQLDBObjectList* list = ListOf(grid);
  const int index = FocusedIndex(grid);
  // Nothing happens when no record is focused or the grid is not a record grid.
  if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) return;
  if (RunDialog(*(*list)[static_cast<size_t>(index)], false)) {
    RefreshGrids();
    MarkModified();
  }
}

void TPITCreatorForm::DeleteRecord(QTableWidget* grid) {
  TSQLDBObjectList* list = ListOf(grid);
  const int index = FocusedIndex(grid);
  if (list == nullptr || index < 0 || index >= static_cast<int>(list->size())) return;
  // Removes the focused record at once, without asking the user first.
  list->erase(list->begin() + index);
  RefreshGrids();
  MarkModified();
}

// ---- Opening ----------------------------------------------------------------------------------------------

TPITCreatorForm* OpenPITCreator(QWidget* owner, TUdzialowiec* podatnik, TBaseDBTree* tree, int64_t id) {
  auto* form = new TPITCreatorForm(owner, true, false);
  try {
    form->SetPodatnikNode(podatnik);
    form->SetTree(tree);
    form->SetID(id);
    form->EditNew(0);
  } catch (...) {
    // The form is freed if setting it up fails, so a partly made wizard is never shown.
    delete form;
    throw;
  }
  // Setup is complete before showing: persons and tree set, ID set and answers loaded by EditNew.
  form->ShowModal(false);
  return form;
}

}  // namespace kv::pit
