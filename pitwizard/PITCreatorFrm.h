// TPITCreatorForm: the annual PIT wizard window ("Kreator PIT"). Twenty-four pages in which the user names
// the taxpayer and the spouse, the purpose and manner of filing, both persons' incomes (through the input
// dialogs), contributions, monthly advances and reliefs; on the last page the due declarations are created,
// filled and recalculated (pitwizard/core/PITCreation.h) and summarised, and "Utwórz zeznania, zapisz i
// zamknij kreator" saves the answers (pitwizard/core/PITAnswerStore.h), stamps their number into the
// declarations and opens them in form windows (IListWindows::EditForm). A record window without a
// connection (SDBFrm.h): its answers are TPITAnswers, shown in its controls. Opened by OpenPITCreator from the
// explorer, the owners' forms workspace and a form window of a declaration the wizard made.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextBrowser>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pitwizard/FormInputFrm.h"
#include "pitwizard/IncomeDialogs.h"
#include "pitwizard/SDBFrm.h"
#include "pitwizard/core/PITAnswerStore.h"
#include "pitwizard/core/PITCreation.h"
#include "pitwizard/core/PITDecisionRules.h"

namespace kv {
class TBaseDBTree;
class TUdzialowiec;
class TWlascicieleLookUpForm;
}  // namespace kv

namespace kv::pit {

// The wizard's pages in page order.
enum TPITPage : int {
  tabSposobOpodatkowania, tabWyborPodatnika, tabPrzychody, tabZUSPodatnika, tabZaliczkiPodatnika,
  tabZaliczkiPodatnikaLiniowy, tabZaliczkiPodatnikaNajem, tabZaliczkiPodatnikaRyczalt,
  tabZaliczkiPodatnikaNajemRyczalt, tabPrzychodyMalzonka, tabZUSMalzonka, tabZaliczkiMalzonka,
  tabZaliczkiMalzonkaLiniowy, tabZaliczkiMalzonkaNajem, tabZaliczkiMalzonkaRyczalt,
  tabZaliczkiMalzonkaNajemRyczalt, tabUlgi, tabUlgaInternetowa, tabUlgaNaDzieci, tabUlgaRehabilitacyjnaPodatnik,
  tabUlgaRehabilitacyjnaMalzonek, tabDarowizny, tabUlgiMieszkaniowe, tabGotowe, PITPageCount
};

// The page control: the list of steps on the left (hidden pages are not listed) and the pages.
class TWizardPages : public QWidget {
 public:
  explicit TWizardPages(QWidget* parent);
  QWidget* AddPage(const QString& caption);
  int Count() const { return FStack->count(); }
  int ActivePage() const { return FStack->currentIndex(); }
  // Every change of page, by the buttons or the list, runs OnPageChanging first.
  void SetActivePage(int page);
  bool PageVisible(int page) const { return !FSteps->item(page)->isHidden(); }
  void SetPageVisible(int page, bool visible) { FSteps->item(page)->setHidden(!visible); }
  QString Caption(int page) const { return FSteps->item(page)->text(); }
  QListWidget* Steps() const { return FSteps; }
  std::function<void(int page)> OnPageChanging;

 private:
  QListWidget* FSteps;
  QStackedWidget* FStack;
};

class TPITCreatorForm : public TSDBEditForm {
 public:
  // The wizard runs without a connection: Conn is always nullptr.
  TPITCreatorForm(QWidget* aOwner, bool autoFree, bool topLevel);
  ~TPITCreatorForm() override;

  // ---- what the opener sets before EditNew ----------------------------------------------------------------
  TUdzialowiec* PodatnikNode() const { return FPodatnik1Node; }
  void SetPodatnikNode(TUdzialowiec* node) { FPodatnik1Node = node; }
  TBaseDBTree* Tree() const { return FTree; }
  void SetTree(TBaseDBTree* tree) { FTree = tree; }
  int64_t ID() const { return FID; }
  void SetID(int64_t id) { FID = id; }
  bool IsNewRun() const { return FIsNewRun; }
  // The folder of the answer store (empty: the user's personal folder).
  void SetStoreFolder(std::string folder) { FStoreFolder = std::move(folder); }
  // What makes the declarations (by default over the program's form catalogue and Tree).
  using TMakerFactory = std::function<std::unique_ptr<IPITDeclarationMaker>(TPITCreatorForm&)>;
  void SetMakerFactory(TMakerFactory factory) { FMakerFactory = std::move(factory); }
  // The countries of the foreign-income dialog.
  void SetKraje(std::vector<TKraj> kraje) { FKraje = std::move(kraje); }

  // ---- the answers ----------------------------------------------------------------------------------------
  // The controls copied into the answers (StoreAnswers) and back (LoadAnswers).
  TPITAnswers& Answers() { return FAnswers; }
  void StoreAnswers();
  void LoadAnswers();
  const TPITFlags& Flags() const { return FFlags; }
  const TPITDeclarations& Declarations() const { return FDeclarations; }
  const TPITSummary& Summary() const { return FSummary; }
  TPITAnswerStore& Kdb();

  // UpdateFlags, UpdateVisibility (re-entry guarded), UpdateInfoPanel.
  void UpdateFlags();
  void UpdateVisibility();
  void UpdateInfoPanel(int page = -1);
  // Sets the taxpayer (Kto 1) or the spouse (other) to the owner node: its name shown, the answers marked
  // modified, the pages updated. WybierzOsobe lets the user pick the node in the owners' look-up window.
  void UstawOsobe(int kto, TUdzialowiec* node);
  void WybierzOsobe(int kto);
  // Saves the answers (a new number when ID is 0) and stamps it into the declarations held.
  void Zapisz();
  void Wczytaj();
  // The declarations opened in form windows; the state of chkTworzObydwieWersje passed as ShowAll.
  void ShowThem(bool showAll);

  // ---- navigation and commands, as the buttons run them ----------------------------------------------------
  void cmdNextClick();
  void cmdPrevClick();
  void btnSaveAndCreateClick();
  // Copies the due advances of the page's column into the paid ones (Page: one of the ten advances pages).
  void KopiujZaliczki(int page);
  // Adds a record through its dialog (the table of the list editing; Kind names the add button or menu
  // item: "cmdDodajPIT11", "mnuNajem", "cmdDodajDziecko", ...). Edit and delete the focused row of a list.
  void AddRecord(const std::string& kind);
  void EditRecord(QTableWidget* grid);
  void DeleteRecord(QTableWidget* grid);

  // ---- the controls ----------------------------------------------------------------------------------------
  TWizardPages* pagesWizard;
  QTextBrowser* HtmlView;
  QLabel* lblPageCaption;
  QPushButton *cmdPrev, *cmdNext;
  std::array<QRadioButton*, 2> rgCelZlozenia{};
  QRadioButton *rbSposobOpodatkowania_indywidualnie, *rbSposobOpodatkowania_wspolnie,
      *rbSposobOpodatkowania_indywidualniedead, *rbSposobOpodatkowania_samwych;
  std::array<QCheckBox*, 2> chkgOpcjeOpodatkowania{};
  QLabel *lblPodatnik1Nazwisko, *lblPodatnik2, *lblPodatnik2Nazwisko;
  QPushButton *cmdWybierzPodatnika, *cmdWybierzMalzonka;
  QPlainTextEdit* txtDodatkoweInformacje;
  std::array<QTableWidget*, 2> tvDochody{};  // tvPodatnik, tvMalzonek
  QMenu *mnuDzialalnoscNajem, *mnuPozostale;
  std::array<std::array<TMoneyBox*, SkladkaZUSCount>, 2> txtZUS{};
  // [person][family][month]; the sums [person][family].
  std::array<std::array<std::array<TMoneyBox*, 12>, RodzinaZaliczekCount>, 2> txtZaliczka{};
  std::array<std::array<TMoneyBox*, RodzinaZaliczekCount>, 2> txtZaliczkaSuma{};
  QCheckBox *chkUlgaInternetowa, *chkUlgaProrodzinna, *chkUlgaRehabilitacyjna, *chkDarowizny;
  std::array<std::array<TMoneyBox*, 12>, 2> txtInternet{};  // FInternetPodatnik, FInternetMałżonek
  std::array<TMoneyBox*, 2> txtInternetRazem{};
  QWidget* grpInternetMalzonek;
  QTableWidget* tvDzieci;
  std::array<QTableWidget*, 2> tvRehabilitacja{};
  QTableWidget* tvDarowizny;
  QCheckBox* chkTworzObydwieWersje;
  QPushButton* btnSaveAndCreate;

 protected:
  bool GetNeedSave() const override;
  void InitNewRow() override;
  void AfterLoadData() override;
  bool Validate(std::string& msg) override {
    msg.clear();
    return true;
  }
  bool FormCloseQuery() override;
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  // Enter in an amount box moves to the next control.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void BuildPages();
  void BuildIncomePage(QWidget* page, TOsoba o);
  void BuildAdvancesPage(QWidget* page, TOsoba o, int pair);
  void BuildListPage(QWidget* page, QTableWidget*& grid, const QStringList& columns,
                     const std::vector<std::pair<QString, std::string>>& addButtons, const QString& editCaption,
                     const QString& deleteCaption);
  void MarkModified() { Changed(); }
  void PageChanging(int page);
  void RefreshGrids();
  void AdvanceChanged(TOsoba o, int family);
  void InternetExit(TOsoba o, int month);
  void ShowPersonName(int kto, TUdzialowiec* node);
  // The list and grid an edit or delete button acts on.
  TSQLDBObjectList* ListOf(QTableWidget* grid);
  int FocusedIndex(QTableWidget* grid) const;
  bool RunDialog(TSQLDBObject& record, bool isNew);
  void LoadHelp(int page);
  // The last page's summary takes the column's free room; other pages give it to the page.
  void SetSummaryLayout(bool summary);

  TBaseDBTree* FTree = nullptr;
  std::unique_ptr<TWlascicieleLookUpForm> FWlascicieleLookUp;
  TUdzialowiec* FPodatnik1Node = nullptr;
  TUdzialowiec* FPodatnik2Node = nullptr;
  bool FUpdatingVisibility = false;
  TPITAnswers FAnswers;
  TPITFlags FFlags;
  std::unique_ptr<TPITAnswerStore> FKdb;
  std::string FStoreFolder;
  bool FIsNewRun = false;
  int64_t FID = 0;
  TPITDeclarations FDeclarations;
  std::unique_ptr<IPITDeclarationMaker> FMaker;
  TMakerFactory FMakerFactory;
  TPITSummary FSummary;
  std::vector<TKraj> FKraje;
  std::array<std::array<bool, 12>, 2> FInternetEdited{};
};

// A page's caption, its help file in the program folder's "html" folder (none on the last and the housing
// pages) and the short guide the help pane shows when the file is missing.
struct TPITPageDesc {
  const char* Name;
  const char* Caption;
  const char* HelpFile;
  const char* Guide;
};
const TPITPageDesc& PITPageDesc(int page);

// The opening protocol: a wizard owned by Owner (nullptr: the active window), auto-freed, on Tree, with the
// taxpayer preselected (nullptr: none) and answer set ID (0: a new run), loaded and shown semi-modally.
// Answers the window (tests close it).
TPITCreatorForm* OpenPITCreator(QWidget* owner, TUdzialowiec* podatnik, TBaseDBTree* tree, int64_t id);

}  // namespace kv::pit
