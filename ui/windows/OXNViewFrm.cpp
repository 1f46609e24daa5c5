/*
 * The program's main explorer window: a navigation tree on the left with a data inspector under
 * it, the focused level's detail list on the right, two docked HTML panes, a toolbar with three
 * drop-down menus and a six-panel status bar. The constructor makes the actions, then the views
 * that take them, then the toolbar and status bar, and last the tree builder. The host supplies
 * settings, database status and the commands that reach beyond one window. Focus, mouse and key
 * events on the tree and the list come through eventFilter and end in SelectedStateChanged, which
 * enables and captions the object actions. Geometry and dock layout are restored on the first show
 * and saved on resize and close. The PIT wizard's launcher is one process-wide slot that
 * InstallPITCreator replaces for a scope.
 */
#include "windows/OXNViewFrm.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QCloseEvent>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <atomic>
#include <utility>

#include "bridge/QtBridge.h"
#include "explorer/OXNDetailViews.h"
#include "explorer/OXNStringTree.h"
#include "explorer/OXNTreeCommandsView.h"
#include "explorer/core/OXNNodeList.h"
#include "explorer/core/OXNViewState.h"
#include "lists/FormSpaces.h"
#include "lists/ListSpaces.h"
#include "sql/SQLStorageParams.h"
#include "vx/VXLibSystem.h"
#include "windows/AboutBoxFrm.h"
#include "windows/DictionariesEditFrm.h"
#include "windows/LocalStoragePathFrm.h"
#include "windows/core/HelpTopics.h"

namespace kv {

using explorer::OXNTreeTmpl;

// ---- The PIT wizard's launcher -------------------------------------------------------------------------------

namespace {

// A function-local static, so the one slot is made on first use. It stays empty until a launcher
// is installed, and an empty launcher tests false in PITCreator's callers.
TPITCreatorLauncher& PITCreatorSlot() {
  static TPITCreatorLauncher launcher;
  return launcher;
}

// Puts the new launcher in the slot and returns the one it replaced, so a holder of that result
// can exchange it back later.
TPITCreatorLauncher ExchangePITCreator(TPITCreatorLauncher launcher) noexcept {
  return std::exchange(PITCreatorSlot(), std::move(launcher));
}

// Only ever incremented here. Its only use is giving each window a distinct object name, even when
// windows are made from several threads.
std::atomic<int> GViewFormCount{0};

using UIBridge::Q;  // the one conversion of the program's texts for the window

}  // namespace

// Hands the exchange function and the new launcher to TScopedInstall, which does the swapping.
TScopedInstall<TPITCreatorLauncher> InstallPITCreator(TPITCreatorLauncher launcher) {
  return TScopedInstall<TPITCreatorLauncher>(&ExchangePITCreator, std::move(launcher));
}

// CreateActions reads this once, so a launcher installed after a window exists leaves that
// window's wizard action disabled.
const TPITCreatorLauncher& PITCreator() { return PITCreatorSlot(); }

// The window's builder: the categories become levels through the window's LoadCategories.
class TOXNViewForm::TBuilder : public explorer::TOXNViewBuilder {
 public:
  // Routes the base builder's category loading to the window, which sends it back through
  // BuilderLoadCategories. The window can therefore step in on every category level while the base
  // still does the work.
  TBuilder(TOXNViewForm& form, explorer::OXNTreeTemplates& templates)
      : TOXNViewBuilder(templates), FForm(form) {}
  void LoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                      std::string_view startingCategory) override {
    FForm.LoadCategories(parentTemplate, parentCategory, startingCategory);
  }
  // The non-virtual way into the base implementation. The window's LoadCategories cannot call
  // LoadCategories on the builder, because that override would lead straight back to the window
  // and recurse forever.
  void BuilderLoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                             std::string_view startingCategory) {
    TOXNViewBuilder::LoadCategories(parentTemplate, parentCategory, startingCategory);
  }

 private:
  // A reference to the owning window. The window holds the builder in FBuilder, so the builder
  // never outlives it.
  TOXNViewForm& FForm;
};

// ---- Life ---------------------------------------------------------------------------------------------------------

TOXNViewForm::TOXNViewForm(IOXNViewHost& host, QWidget* parent) : QMainWindow(parent), FHost(host) {
  // Post-increment, so the first window is named "OXNViewForm" and the second "OXNViewForm_1". The
  // name keys the window's dock layout in the layout file, so each window keeps its own.
  const int number = GViewFormCount++;
  setObjectName(number == 0 ? QStringLiteral("OXNViewForm") : QStringLiteral("OXNViewForm_%1").arg(number));
  setWindowTitle(QStringLiteral("Kalvor"));
  // Closing the window deletes it, so the destructor runs and tells the host that the view is
  // gone.
  setAttribute(Qt::WA_DeleteOnClose);
  // The order matters: CreateViews passes the navigation, print and view-style actions on to the
  // commands and the list, and CreateToolbar adds the actions and needs them to exist.
  CreateActions();
  CreateViews();
  CreateToolbar();
  CreateStatusBar();
  // Made last because it needs the tree's template set, which exists only once CreateViews has
  // built the tree.
  FBuilder = std::make_unique<TBuilder>(*this, tvTree->Core().OXNTreeTemplate());
}

TOXNViewForm::~TOXNViewForm() {
  try {
    // The destructor must not throw, so any failure in the host is swallowed and the teardown goes
    // on.
    FHost.ViewDestroyed(*this);
  } catch (...) {
    // A failing host does not keep the window.
  }
  try {
    // Pending edits in the inspector are written back before it is cleared, or they would be lost
    // with the window.
    UIBridge::Guarded(this, [this] { Inspector->ApplyUpdates(); });
    Inspector->Clear();
    // The commands view hangs on the tree's focus handler after the list's: it goes first, then the list.
    FCommands.reset();
    // Nulled after deletion, because the level-filter callback and FilterStateChanged test this
    // pointer and must find no list during the rest of teardown.
    delete TreeDetailView;
    TreeDetailView = nullptr;
  } catch (...) {
  }
}

void TOXNViewForm::CreateActions() {
  // Each action is parented to the window, so Qt deletes it with the window. The object name lets
  // tests and saved state find it.
  auto make = [this](const char* caption, const char* objectName) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setObjectName(QString::fromUtf8(objectName));
    return action;
  };
  QStyle* style = this->style();
  actNewWindow = make("Nowe okno", "actNewWindow");
  actNewWindow->setToolTip(QStringLiteral("Otwórz nowe okno"));
  actNewWindow->setStatusTip(actNewWindow->toolTip());
  actNewWindow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  connect(actNewWindow, &QAction::triggered, this, [this] { UIBridge::Guarded(this, [this] { FHost.CreateView(); }); });
  actExit = make("&Zakończ", "actExit");
  // Goes through closeEvent, so the host can refuse the close.
  connect(actExit, &QAction::triggered, this, &QWidget::close);
  actFolders = make("Foldery", "actFolders");
  actFolders->setCheckable(true);
  actFolders->setChecked(true);
  actFolders->setIcon(style->standardIcon(QStyle::SP_DirIcon));
  connect(actFolders, &QAction::toggled, this, [this](bool checked) { FoldersToggled(checked); });
  actFilter = make("Filtrowanie", "actFilter");
  actFilter->setIcon(style->standardIcon(QStyle::SP_FileDialogContentsView));
  // Checked while the list is filtered; enabled while the list has a filter definition.
  actFilter->setCheckable(true);
  // Stays disabled until ListChanged finds a list that has a tree parent and a filter definition.
  actFilter->setEnabled(false);
  // Triggering a checkable action flips its check whatever the dialog did. FilterStateChanged then
  // resets the check from the list's actual filtered state.
  connect(actFilter, &QAction::triggered, this, [this] {
    UIBridge::Guarded(this, [this] { TreeDetailView->ShowFilterDialog(); });
    FilterStateChanged();
  });
  actInspector = make("Inspektor danych", "actInspector");
  actInspector->setCheckable(true);
  actInspector->setChecked(true);
  // Hidden but checked, so the inspector shows on every level that allows it. Its toggled signal
  // is still connected in CreateViews.
  actInspector->setVisible(false);
  actObjectNew = make("Dodaj", "actObjectNew");
  actObjectNew->setIcon(style->standardIcon(QStyle::SP_FileIcon));
  connect(actObjectNew, &QAction::triggered, this,
          [this] { UIBridge::Guarded(this, [this] { FCommands->Commands().PerformInsertNewAction(); }); });
  actObjectEdit = make("Edytuj", "actObjectEdit");
  actObjectEdit->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
  connect(actObjectEdit, &QAction::triggered, this,
          [this] { UIBridge::Guarded(this, [this] { FCommands->Commands().PerformEditAction(); }); });
  actObjectDelete = make("Usuń", "actObjectDelete");
  actObjectDelete->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
  connect(actObjectDelete, &QAction::triggered, this,
          [this] { UIBridge::Guarded(this, [this] { FCommands->Commands().PerformDeleteAction(); }); });
  actPrint = make("Drukuj", "actPrint");
  actPrint->setToolTip(QStringLiteral("Drukuj ..."));
  actPrint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  // Enabled only by the commands' printing-state callback set up in CreateViews.
  actPrint->setEnabled(false);
  actPrintPreview = make("Podgląd wydruku", "actPrintPreview");
  actPrintPreview->setVisible(false);
  actConfig = make("Konfiguracja", "actConfig");
  connect(actConfig, &QAction::triggered, this, [this] { ShowConfig(); });
  actDictionaries = make("Słowniki", "actDictionaries");
  connect(actDictionaries, &QAction::triggered, this, [this] { ShowDictionaries(); });
  actSetPath = make("Ścieżka do lokalnej bazy danych", "actSetPath");
  connect(actSetPath, &QAction::triggered, this, [this] { ShowStoragePath(); });
  actCheckUpdate = make("Sprawdź dostępność aktualizacji", "actCheckUpdate");
  connect(actCheckUpdate, &QAction::triggered, this,
          [this] { UIBridge::Guarded(this, [this] { FHost.CheckAutoUpdate(*this); }); });
  actAbout = make("O Kalvor", "actAbout");
  connect(actAbout, &QAction::triggered, this, [this] { ShowAbout(); });
  actKreatorPIT = make("Kreator PIT", "actKreatorPIT");
  actKreatorPIT->setVisible(false);
  actKreatorPIT->setIcon(style->standardIcon(QStyle::SP_CommandLink));
  // Enabled only when a launcher is already installed.
  actKreatorPIT->setEnabled(static_cast<bool>(PITCreator()));
  connect(actKreatorPIT, &QAction::triggered, this, [this] { StartPITCreator(); });
  Help = make("&Pomoc", "Help");
  Help->setShortcut(QKeySequence(Qt::Key_F1));
  connect(Help, &QAction::triggered, this,
          [this] { UIBridge::Guarded(this, [] { UIBridge::ShowHelp(kHelpMainWindow); }); });
  GoBack = make("Wstecz", "GoBack");
  GoBack->setIcon(style->standardIcon(QStyle::SP_ArrowBack));
  GoForward = make("Dalej", "GoForward");
  GoForward->setIcon(style->standardIcon(QStyle::SP_ArrowForward));
  GoUp = make("W górę", "GoUp");
  GoUp->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
  Search = make("Wyszukaj", "Search");
  Search->setVisible(false);
  History = make("Historia", "History");
  actLargeIcons = make("Duże ikony", "actLargeIcons");
  actSmallIcons = make("Małe ikony", "actSmallIcons");
  actList = make("Lista", "actList");
  actDetails = make("Szczegóły", "actDetails");
  actGrid = make("Tablica", "actGrid");
  actTree = make("Drzewo", "actTree");
  // These six actions become checkable style choices, which TreeDetailView takes over in
  // CreateViews.
  for (QAction* action : {actLargeIcons, actSmallIcons, actList, actDetails, actGrid, actTree}) action->setCheckable(true);
  // Added to the window itself so that Ctrl+N, Ctrl+P and F1 work while the window is active. An
  // action reached only through a closed popup menu would not fire its shortcut.
  addActions({actNewWindow, actPrint, Help});
}

void TOXNViewForm::CreateViews() {
  // The horizontal splitter holds the left panel (tree over inspector) in pane 0 and the detail
  // list in pane 1.
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  LeftPanel = new QSplitter(Qt::Vertical, Splitter);
  LeftPanel->setObjectName(QStringLiteral("LeftPanel"));
  tvTree = new explorer::TOXNStringTree(LeftPanel);
  tvTree->setObjectName(QStringLiteral("tvTree"));
  Inspector = new TOXNInspector(LeftPanel);
  Inspector->setObjectName(QStringLiteral("Inspector"));
  Inspector->hide();
  // The tree gets two thirds of the left panel's extra height and the inspector one third.
  LeftPanel->setStretchFactor(0, 2);
  LeftPanel->setStretchFactor(1, 1);
  TreeDetailView = new explorer::TOXNDetailViewHost(tvTree->Core(), Splitter);
  TreeDetailView->setObjectName(QStringLiteral("TreeDetailView"));
  // With stretch 0 the left pane keeps its width when the window grows, and the list takes the
  // rest. The panes start at 250 and 550 pixels.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({250, 550});
  setCentralWidget(Splitter);
  // The list stores its per-level view state in the host's settings, and Follow makes it show the
  // children of the tree's focused level.
  TreeDetailView->SetViewStateStore(&FHost.SettingsStore());
  TreeDetailView->Follow(*tvTree);
  // Tree levels load with the filters the user stored for them; the list's own parent is filtered by the list.
  explorer::InstallLevelFilters(tvTree->Core(), FHost.SettingsStore(), [this]() -> const explorer::TOXNTreeNode* {
    // Gives nullptr once the list has been deleted in the destructor, so a tree level loaded
    // during teardown does not reach a freed list.
    return TreeDetailView != nullptr ? TreeDetailView->DetailNodeList().TreeParent() : nullptr;
  });
  TreeDetailView->OXNDetailToolbar().setWindowTitle(QStringLiteral("Pasek narzędzi listy"));

  // The commands act on the tree and, once given the list, on the list's selection as well. The
  // history list records the list's navigation for the Back and Forward actions.
  FCommands = std::make_unique<explorer::TOXNTreeCommandsView>(*tvTree);
  FCommands->SetDetailList(&TreeDetailView->DetailNodeList());
  FHistoryList = std::make_unique<TOXNNodeListHistory>(TreeDetailView->DetailNodeList());
  FCommands->SetHistoryList(FHistoryList.get());
  FCommands->SetNavigationActions(GoBack, GoForward, GoUp);
  FCommands->SetPrintActions(actPrint, actPrintPreview);
  TreeDetailView->SetCommands(&FCommands->Commands());
  TreeDetailView->SetViewStyleActions(actLargeIcons, actSmallIcons, actList, actDetails, actGrid, actTree);
  // Printing is allowed when either the node or its children can be printed, and preview follows
  // print. Each change also recaptions the object actions and refreshes the inspector, which skips
  // the refresh when the focused node is unchanged.
  FCommands->Commands().OnPrintingStateChanged = [this] {
    explorer::TOXNTreeCommands& commands = FCommands->Commands();
    actPrint->setEnabled(commands.CanPrintNode() || commands.CanPrintChildren());
    actPrintPreview->setEnabled(actPrint->isEnabled());
    SelectedStateChanged();
    ShowInInspector(false);
  };
  // Toggling forces the refresh, because the focused node has not changed and ShowInInspector
  // would otherwise return early.
  connect(actInspector, &QAction::toggled, this, [this] { ShowInInspector(true); });
  // Every reload of the list updates the node count in the first status panel and the filter
  // action.
  TreeDetailView->DetailNodeList().OXNOnListChanged = [this](explorer::OXNNodeList& list, int count) {
    ListChanged(list, count);
  };
  // The list's filter button follows every applied filter and every new list.
  connect(&TreeDetailView->FilterButton(), &QToolButton::toggled, this, [this] { FilterStateChanged(); });
  // The list's focus changes what the object actions act on.
  tvTree->installEventFilter(this);
  // Focus events go to the views themselves, while mouse events go to their viewports, so both are
  // filtered for each of the three detail views.
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{&TreeDetailView->OXNDefaultDetailView(),
                                                                         &TreeDetailView->OXNGridDetailView(),
                                                                         &TreeDetailView->OXNTreeDetailView()}) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
  }

  // With link opening off, a click only emits anchorClicked and the handlers below decide what it
  // does, instead of the browser navigating itself.
  auto html = [this](const char* objectName) {
    auto* browser = new QTextBrowser(this);
    browser->setObjectName(QString::fromUtf8(objectName));
    browser->setOpenLinks(false);
    return browser;
  };
  wbDokumentacja = html("wbDokumentacja");
  pnlDokumentacja = new QDockWidget(QStringLiteral("Dokumentacja"), this);
  pnlDokumentacja->setObjectName(QStringLiteral("pnlDokumentacja"));
  pnlDokumentacja->setWidget(wbDokumentacja);
  addDockWidget(Qt::RightDockWidgetArea, pnlDokumentacja);
  wbAsystent = html("wbAsystent");
  // Assistant links are decoded into commands rather than followed.
  connect(wbAsystent, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { AssistantLinkClicked(url); });
  connect(wbDokumentacja, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
    // Only links with a scheme, such as http, are opened outside the program. A relative link
    // without a scheme does nothing.
    if (!url.scheme().isEmpty()) VXLib::OpenURL(url.toString().toStdString());
  });
  pnlAsystent = new QDockWidget(QStringLiteral("Asystent"), this);
  pnlAsystent->setObjectName(QStringLiteral("pnlAsystent"));
  pnlAsystent->setWidget(wbAsystent);
  addDockWidget(Qt::RightDockWidgetArea, pnlAsystent);
  // Both right-hand docks start 260 pixels wide.
  resizeDocks({pnlDokumentacja, pnlAsystent}, {260, 260}, Qt::Horizontal);
}

void TOXNViewForm::CreateToolbar() {
  ViewToolbar = addToolBar(QStringLiteral("Pasek narzędzi"));
  ViewToolbar->setObjectName(QStringLiteral("ViewToolbar"));
  // The text under the icon: a button is as wide as its caption's longer line (ToolbarCaption below), so the
  // main actions and the menus keep their buttons at the default width of 1024 pixels.
  ViewToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Every action the bar gets shows its caption as ToolbarCaption lays it out, whenever the caption changes.
  ViewToolbar->installEventFilter(this);
  // Each menu goes on the toolbar as its own button. InstantPopup opens the menu on a click,
  // without a separate arrow. The menu is returned through the reference so the caller can fill
  // it.
  auto submenu = [this](const char* caption, const char* objectName, QMenu*& menu) {
    menu = new QMenu(QString::fromUtf8(caption), this);
    menu->setObjectName(QString::fromUtf8(objectName));
    QAction* action = menu->menuAction();
    ViewToolbar->addAction(action);
    if (auto* button = qobject_cast<QToolButton*>(ViewToolbar->widgetForAction(action)))
      button->setPopupMode(QToolButton::InstantPopup);
    return action;
  };
  // This order is the order of the buttons. Hidden actions such as Search and the wizard keep
  // their places for when they are shown.
  ViewToolbar->addActions({GoBack, GoForward, GoUp, actKreatorPIT, actObjectNew, actObjectEdit, actObjectDelete,
                           actFolders, actFilter, actInspector, Search, actPrint, actPrintPreview});
  submenu("Narzędzia", "mnuTools", mnuTools);
  mnuTools->addActions({actNewWindow, actConfig, actDictionaries, actSetPath, actCheckUpdate});
  mnuTools->addSeparator();
  mnuTools->addAction(actExit);
  submenu("Pomoc", "mnuHelp", mnuHelp);
  mnuHelp->addActions({Help, actAbout});
  // The View menu is built but its button is hidden, so the style actions are reached only through
  // the list's own controls.
  QAction* view = submenu("Widok", "mnuView", mnuView);
  mnuView->addActions({actLargeIcons, actSmallIcons, actList, actDetails, actGrid, actTree});
  mnuView->addSeparator();
  mnuView->addAction(History);
  view->setVisible(false);
}

// Six rich-text labels: index 0 holds the node count, 2 the links, 3 the version and 5 the source.
// Index 5 has stretch 1 and takes all spare width.
void TOXNViewForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatBar"));
  for (int i = 0; i < 6; ++i) {
    FPanels[i] = new QLabel(bar);
    FPanels[i]->setObjectName(QStringLiteral("StatBarPanel%1").arg(i + 1));
    FPanels[i]->setTextFormat(Qt::RichText);
    bar->addPermanentWidget(FPanels[i], i == 5 ? 1 : 0);
  }
  bar->setSizeGripEnabled(true);
  // Clicks on the links in the link panel open them outside the program, since QLabel does not
  // open them itself here.
  connect(FPanels[2], &QLabel::linkActivated, this, [](const QString& link) { VXLib::OpenURL(link.toStdString()); });
}

// ---- Database, model and the tree ---------------------------------------------------------------------------

void TOXNViewForm::SetDatabase(TBaseDBTree* value) {
  // Rebuilds only when an app model has been set too, so either setter may come first. Clear
  // resets that flag, so after each rebuild a fresh SetAppModel is needed before anything rebuilds
  // again.
  FDatabase = value;
  if (FDatabase != nullptr && FAppModelAssigned) Rebuild();
}

void TOXNViewForm::SetAppModel(OXNAppModel value) {
  FAppModel = value;
  FAppModelAssigned = true;
  if (FDatabase != nullptr) Rebuild();
}

void TOXNViewForm::SetAppName(std::string value) { FAppName = std::move(value); }

void TOXNViewForm::Rebuild() {
  // Clear detaches the old database and empties the templates before CreateTree builds new ones,
  // and only then is the new database bound to the tree.
  Clear();
  CreateTree();
  RefreshStatusBar();
  tvTree->SetDataBase(FDatabase);
  // The navigation tree shows the nodes' texts; their columns are the list's.
  tvTree->setHeaderHidden(true);
  // Columns from 1 onward are hidden, so only column 0 with the node text shows. With a model of 4
  // columns, columns 1 to 3 are hidden.
  for (int column = 1; column < tvTree->Model().columnCount(); ++column) tvTree->setColumnHidden(column, true);
}

void TOXNViewForm::Clear() {
  // Pending inspector edits are applied first, while the node they belong to still exists.
  UIBridge::Guarded(this, [this] { Inspector->ApplyUpdates(); });
  Inspector->Clear();
  Inspector->hide();
  // Reset so the next ShowInInspector does not take the first node of the new tree for the node
  // already shown.
  FInspectedNode = nullptr;
  TreeDetailView->DetailNodeList().Clear();
  // The database is detached from the tree before the tree core and its templates are cleared.
  tvTree->SetDataBase(nullptr);
  tvTree->Core().Clear();
  tvTree->Core().OXNTreeTemplate().Clear();
  TreeDetailView->RebuildToolbar();
  FAppModelAssigned = false;
  FPanels[0]->clear();
}

void TOXNViewForm::NewWindowRequested() {
  UIBridge::Guarded(this, [this] { FHost.CreateView(); });
}

// ---- The builder operations ---------------------------------------------------------------------------------

OXNTreeTmpl& TOXNViewForm::PopulateFormCategories(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                                  std::string rootNodeText, std::string dataPath,
                                                  int rootNodeImageIndex, const TWorkSpaceClass* formWorkSpaceClass) {
  // Each builder operation is handed to FBuilder unchanged, with the strings moved in.
  return FBuilder->PopulateFormCategories(parentTemplate, startingCategory, std::move(rootNodeText),
                                          std::move(dataPath), rootNodeImageIndex, formWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PrepareFormList(OXNTreeTmpl& parentTemplate) {
  return FBuilder->PrepareFormList(parentTemplate);
}

OXNTreeTmpl& TOXNViewForm::PrepareFormList2(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                            std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                            const TWorkSpaceClass* formWorkSpaceClass) {
  return FBuilder->PrepareFormList2(parentTemplate, startingCategory, std::move(rootNodeText), std::move(dataPath),
                                    rootNodeImageIndex, formWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PopulateNotesTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                             std::string dataPath, int rootNodeImageIndex,
                                             const TWorkSpaceClass* noteWorkSpaceClass) {
  return FBuilder->PopulateNotesTree(parentTemplate, std::move(rootNodeText), std::move(dataPath), rootNodeImageIndex,
                                     noteWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PopulateScanTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                            std::string dataPath, int rootNodeImageIndex,
                                            const TWorkSpaceClass* scanWorkSpaceClass) {
  return FBuilder->PopulateScanTree(parentTemplate, std::move(rootNodeText), std::move(dataPath), rootNodeImageIndex,
                                    scanWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PopulateTextTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                            std::string dataPath, int rootNodeImageIndex,
                                            const TWorkSpaceClass* textWorkSpaceClass) {
  return FBuilder->PopulateTextTree(parentTemplate, std::move(rootNodeText), std::move(dataPath), rootNodeImageIndex,
                                    textWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PopulateTasksTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                             std::string dataPath, int rootNodeImageIndex,
                                             const TWorkSpaceClass* taskWorkSpaceClass) {
  return FBuilder->PopulateTasksTree(parentTemplate, std::move(rootNodeText), std::move(dataPath), rootNodeImageIndex,
                                     taskWorkSpaceClass);
}

OXNTreeTmpl& TOXNViewForm::PopulateSummaryTasksTree(OXNTreeTmpl* parentTemplate, int rootNodeImageIndex) {
  return FBuilder->PopulateSummaryTasksTree(parentTemplate, rootNodeImageIndex);
}

OXNTreeTmpl& TOXNViewForm::LoadTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName, int filterImage,
                                               std::string boolFilterField, bool boolVal) {
  return FBuilder->LoadTasksFilterTree(parentTemplate, std::move(filterName), filterImage, std::move(boolFilterField),
                                       boolVal);
}

OXNTreeTmpl& TOXNViewForm::LoadSummaryTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName,
                                                      int filterImage, std::string boolFilterField, bool boolVal) {
  return FBuilder->LoadSummaryTasksFilterTree(parentTemplate, std::move(filterName), filterImage,
                                              std::move(boolFilterField), boolVal);
}

void TOXNViewForm::LoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                                  std::string_view startingCategory) {
  // FBuilder is only ever made as a TBuilder in the constructor. The call reaches the base
  // implementation directly; calling LoadCategories on the builder would come back here.
  static_cast<TBuilder&>(*FBuilder).BuilderLoadCategories(parentTemplate, parentCategory, startingCategory);
}

// ---- The status bar --------------------------------------------------------------------------------------------

QString TOXNViewForm::RichText(const std::string& text) {
  // The status texts name colours as "clGreen" and "clBlack", which QLabel's HTML does not know,
  // so they become "green" and "black". For example color="clGreen" turns into color="green"; any
  // other name passes through unchanged.
  QString rich = Q(text);
  rich.replace(QStringLiteral("color=\"clGreen\""), QStringLiteral("color=\"green\""));
  rich.replace(QStringLiteral("color=\"clBlack\""), QStringLiteral("color=\"black\""));
  return rich;
}

void TOXNViewForm::RefreshStatusBar() {
  // The source panel is built from the model and the host's storage and connection facts at the
  // time of the call, so it is refreshed on every rebuild and on the first show.
  TOXNStatusSource source;
  source.Model = FAppModel;
  source.LocalStoragePath = FHost.LocalStoragePath();
  source.DatabaseOpened = FHost.DatabaseOpened();
  source.DatabaseName = FHost.DatabaseName();
  source.ServerName = FHost.ServerName();
  FPanels[5]->setText(RichText(StatusSourceText(source)));
  FPanels[3]->setText(RichText(StatusVersionText(FHost.FileVersion())));
  // The panel at index 1 is emptied and squeezed to zero width on every refresh.
  FPanels[1]->clear();
  FPanels[1]->setFixedWidth(0);
  const TOXNBrandingLinks links = FHost.BrandingLinks();
  FPanels[2]->setText(RichText(StatusLinksText(links.Url, links.Anchor, links.Url2, links.Anchor2)));
  // Without an app name the title is built from "Kalvor".
  setWindowTitle(Q(ViewFormCaption(FAppName.empty() ? std::string("Kalvor") : FAppName, FHost.DedicatedOrganisation())));
}

// The index is not checked; it must be from 0 to 5.
QString TOXNViewForm::StatusText(int index) const { return FPanels[index]->text(); }

void TOXNViewForm::ListChanged(explorer::OXNNodeList& list, int count) {
  FPanels[0]->setText(RichText(StatusNodeCountText(count, list.IsFiltered())));
  // The filter action is enabled only when the list shows a tree level's children and that level
  // has at least one filter definition entry. Its check follows whether the list is currently
  // filtered.
  actFilter->setEnabled(list.TreeParent() != nullptr && list.FilterDef().Count() > 0);
  actFilter->setChecked(list.IsFiltered());
}

void TOXNViewForm::FilterStateChanged() {
  // The null test covers the destructor, after the list has been deleted.
  if (TreeDetailView != nullptr) ListChanged(TreeDetailView->DetailNodeList(), TreeDetailView->DetailNodeList().Count());
}

// ---- Window state ---------------------------------------------------------------------------------------------

std::string TOXNViewForm::DockLayoutPath() const { return FHost.DataFolder() + kDockLayoutFileName; }

void TOXNViewForm::LoadFormState() {
  // Moving and resizing below raise resizeEvent, which calls SaveFormState. The flag stops that
  // call from saving the half-restored state over the stored one.
  FFormStateLoading = true;
  try {
    // The dock layout is looked up under this window's object name. A missing layout keeps the
    // docks as CreateViews placed them.
    if (auto layout = LoadDockLayoutFile(DockLayoutPath(), objectName().toStdString()))
      restoreState(QByteArray(layout->data(), static_cast<qsizetype>(layout->size())));
  } catch (...) {
    // A damaged layout leaves the default one.
  }
  UIBridge::Guarded(this, [this] {
    TOXNViewFormState current;
    current.SplitterLeft = LeftPanel->width();
    current.State = isMaximized() ? TOXNWindowState::wsMaximized : TOXNWindowState::wsNormal;
    current.Width = width();
    current.Height = height();
    // The window's present values are passed along with the store, and the result is applied in
    // their place.
    const TOXNViewFormState stored = LoadViewFormState(FHost.SettingsStore(), current);
    const QList<int> sizes = Splitter->sizes();
    // The stored left width is applied and the right pane gets the rest, never less than 1 pixel.
    // With panes of 250 and 550 and a stored width of 300, the sizes become 300 and 500.
    if (sizes.size() == 2) Splitter->setSizes({stored.SplitterLeft, std::max(1, sizes[0] + sizes[1] - stored.SplitterLeft)});
    TOXNRect rect{x(), y(), stored.Width, stored.Height};
    if (QScreen* screen = this->screen()) {
      const QRect area = screen->availableGeometry();
      // The stored size is fitted to the screen's available area, so a size saved on a larger
      // screen does not overflow this one.
      rect = FitToWorkArea(rect, {area.x(), area.y(), area.width(), area.height()});
    }
    move(rect.Left, rect.Top);
    resize(rect.Width, rect.Height);
    // The window state is changed only when StateToApply returns one.
    if (auto state = StateToApply(stored.State))
      setWindowState(*state == TOXNWindowState::wsMaximized ? Qt::WindowMaximized : Qt::WindowNoState);
  });
  FFormStateLoading = false;
}

void TOXNViewForm::SaveFormState() {
  // Nothing is saved during LoadFormState or before the first show. Resize events during
  // construction would otherwise store the default sizes.
  if (FFormStateLoading || !FShown) return;
  UIBridge::Guarded(this, [this] {
    TOXNViewFormState state;
    state.State = isMinimized()   ? TOXNWindowState::wsMinimized
                  : isMaximized() ? TOXNWindowState::wsMaximized
                                  : TOXNWindowState::wsNormal;
    // A maximised or minimised window keeps the size it returns to.
    const QSize size = state.State == TOXNWindowState::wsNormal ? this->size() : normalGeometry().size();
    state.Width = size.width();
    state.Height = size.height();
    // With folders switched off the left panel is hidden and its width means nothing, so the width
    // already stored is kept, falling back to the current width.
    state.SplitterLeft = LeftPanel->isVisible()
                             ? LeftPanel->width()
                             : static_cast<int>(FHost.SettingsStore().AsInteger(kViewFormSplitterLeft, LeftPanel->width()));
    SaveViewFormState(FHost.SettingsStore(), state);
  });
  // The dock layout goes to the shared layout file under this window's object name.
  const QByteArray layout = saveState();
  SaveDockLayoutFile(DockLayoutPath(), objectName().toStdString(), std::string_view(layout.constData(), layout.size()));
}

void TOXNViewForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first-show set-up runs only once, though showEvent comes again after every hide.
  if (FShown) return;
  FPanels[0]->setMinimumWidth(150);
  FPanels[1]->setFixedWidth(200);
  FPanels[1]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LoadFormState();
  // Set only after LoadFormState, so from here on resizes and the close save the state.
  FShown = true;
  RefreshStatusBar();
  // Focus goes to the tree when the folders panel is visible, otherwise to the list's current
  // view.
  if (tvTree->isVisible())
    tvTree->setFocus();
  else if (explorer::IDetailView* view = TreeDetailView->CurrentDetailView())
    view->SetFocus();
}

void TOXNViewForm::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  // The host may refuse the close, and then the event is ignored and the window stays open.
  UIBridge::Guarded(this, [&] { canClose = FHost.CanCloseMe(*this); });
  if (!canClose) {
    event->ignore();
    return;
  }
  // The state is saved only when the close goes ahead.
  SaveFormState();
  QMainWindow::closeEvent(event);
}

void TOXNViewForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Each resize saves the state, subject to SaveFormState's checks.
  SaveFormState();
}

void TOXNViewForm::FitToolbarCaption(QAction* action) {
  const QString fitted = Q(ToolbarCaption(action->text().toStdString()));
  // setIconText emits QAction::changed, which the connection made in eventFilter routes back here.
  // Comparing first stops that loop after one pass.
  if (action->iconText() != fitted) action->setIconText(fitted);
}

bool TOXNViewForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ViewToolbar) {
    // Each action added to the toolbar gets its caption fitted now, and again each time the action
    // changes.
    if (event->type() == QEvent::ActionAdded) {
      QAction* action = static_cast<QActionEvent*>(event)->action();
      FitToolbarCaption(action);
      connect(action, &QAction::changed, this, [this, action] { FitToolbarCaption(action); });
    }
    return QMainWindow::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // Focus on the tree goes through the commands' printing state, whose callback also
      // recaptions the actions and refreshes the inspector. Focus on the list recaptions the
      // actions alone. The FCommands test covers the destructor, which resets the commands before
      // the views are gone.
      if (watched == tvTree && FCommands)
        FCommands->Commands().PrintingStateChanged();
      else if (FCommands)
        SelectedStateChanged();
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
      // A row chosen in the list (the tree-shaped list answers the current level).
      if (watched != tvTree && FCommands) SelectedStateChanged();
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- The selection --------------------------------------------------------------------------------------------

void TOXNViewForm::SelectedStateChanged() {
  // The commands decide what is enabled. The captions and visibility then follow the template of
  // the tree level or list item in focus.
  explorer::TOXNTreeCommands& commands = FCommands->Commands();
  actObjectDelete->setEnabled(commands.CanDelete());
  actObjectEdit->setEnabled(commands.CanEdit());
  actObjectNew->setEnabled(commands.CanInsertNew());
  const bool treeFocused = tvTree->hasFocus();
  explorer::OXNNodeList* list = &TreeDetailView->DetailNodeList();
  OXNTreeTmpl* tmpl = CurrentTemplate(tvTree->Core(), list, treeFocused, false);
  const bool fromFirstCall = tmpl != nullptr;
  // The template is looked up first with the last argument false, and with true only when that
  // finds none. fromFirstCall tells SelectionCaptions which lookup found it.
  if (tmpl == nullptr) tmpl = CurrentTemplate(tvTree->Core(), list, treeFocused, true);
  // Cleared on every call and set again only when the captions come with a template, so the wizard
  // never acts for a taxpayer from an earlier selection.
  FKreatorDlaPodatnika = false;
  QWidget* focus = QApplication::focusWidget();
  const bool listFocused = focus != nullptr && TreeDetailView->isAncestorOf(focus);
  const TOXNSelectionCaptions captions = SelectionCaptions(tmpl, fromFirstCall, listFocused);
  // Painting is held off while captions change, so the toolbar redraws once and not after each
  // caption.
  ViewToolbar->setUpdatesEnabled(false);
  actObjectDelete->setText(Q(captions.DeleteCaption));
  actObjectEdit->setText(Q(captions.EditCaption));
  actObjectNew->setText(Q(captions.NewCaption));
  if (captions.HasTemplate) {
    actKreatorPIT->setText(Q(captions.KreatorPITCaption));
    actObjectNew->setVisible(captions.NewVisible);
    actObjectEdit->setVisible(captions.EditDeleteVisible);
    actObjectDelete->setVisible(captions.EditDeleteVisible);
    FKreatorDlaPodatnika = captions.KreatorDlaPodatnika;
  }
  ViewToolbar->setUpdatesEnabled(true);
}

TOXNSelectedTaxpayer TOXNViewForm::SelectedTaxpayer() const {
  explorer::OXNNodeList& list = TreeDetailView->DetailNodeList();
  // A selected node is read only while the list has a current view; otherwise the taxpayer comes
  // from the tree's focused node alone.
  explorer::TListNode* selected = list.HasCurrentView() ? list.GetSelectedNode() : nullptr;
  return kv::SelectedTaxpayer(FKreatorDlaPodatnika, tvTree->Core().Focused(), selected);
}

void TOXNViewForm::AssistantLinkClicked(const QUrl& url) {
  // The URL is decoded once, and each action below runs only when the space or taxpayer it needs
  // exists; otherwise the click does nothing.
  const TOXNAssistantLink link = DecodeAssistantLink(url.toString().toStdString());
  UIBridge::Guarded(this, [&] {
    switch (link.Action) {
      case TOXNAssistantAction::None:
        break;
      case TOXNAssistantAction::AddDeclaration:
        if (TWSOtherForms* space = ActiveOtherFormsSpace()) space->AddNew(nullptr, nullptr);
        break;
      case TOXNAssistantAction::NewTaxpayer:
        if (TWSUdzialowcy2* space = ActiveOwnersSpace2()) space->AddNew(nullptr, nullptr);
        break;
      case TOXNAssistantAction::AddDeclarationForTaxpayer: {
        const TOXNSelectedTaxpayer selected = SelectedTaxpayer();
        // A declaration is added only when both the taxpayer and its forms space were found.
        if (selected.Taxpayer != nullptr && selected.FormsSpace != nullptr) selected.FormsSpace->AddNew(nullptr, nullptr);
        break;
      }
      case TOXNAssistantAction::Wizard:
        StartPITCreator();
        break;
      case TOXNAssistantAction::Help:
        UIBridge::ShowHelp(link.HelpContext);
        break;
    }
  });
}

// ---- The actions ------------------------------------------------------------------------------------------------

void TOXNViewForm::FoldersToggled(bool checked) {
  // The splitter handle between the two panes is hidden with the panel, so no draggable handle is
  // left beside the list.
  Splitter->handle(1)->setVisible(checked);
  LeftPanel->setVisible(checked);
  if (checked) tvTree->setFocus();
}

void TOXNViewForm::ShowInInspector(bool force) {
  explorer::TOXNTreeNode* node = tvTree->Core().Focused();
  // Without force nothing happens while the same node stays focused, so repeated state changes do
  // not reload the inspector.
  if (node == FInspectedNode && !force) return;
  FInspectedNode = node;
  // Edits made on the previous node are applied before the inspector moves to another one.
  UIBridge::Guarded(this, [this] { Inspector->ApplyUpdates(); });
  const OXNTreeTmpl* level = node != nullptr ? node->Template : nullptr;
  // The inspector shows only when its action is checked, the level allows the inspector, and the
  // node has a database node and a node set. In every other case it is cleared and hidden.
  if (actInspector->isChecked() && level != nullptr && level->DataInspectorShow() && node->DBNode &&
      node->NodeSet != nullptr) {
    FInspectorTemplate.DataInspectorShow = true;
    FInspectorTemplate.DataInspectorReadOnly = level->DataInspectorReadOnly();
    FInspectorTemplate.DataInspectorShowAllDescribedProps = level->DataInspectorShowAllDescribedProps();
    FInspectorTemplate.DataInspectorProps = level->DataInspectorProps();
    // The inspector receives a pointer to a member template, which stays valid after this method
    // returns.
    UIBridge::Guarded(this, [&] { Inspector->ShowNode(&node->NodeID, node->NodeSet, &FInspectorTemplate); });
    Inspector->show();
  } else {
    Inspector->Clear();
    Inspector->hide();
  }
}

void TOXNViewForm::ShowConfig() {
  UIBridge::Guarded(this, [this] {
    FHost.ShowConfigForm();
    // After the configuration form, the list reloads the children of its current tree parent, so
    // changed settings show at once.
    if (explorer::TOXNTreeNode* parent = TreeDetailView->DetailNodeList().TreeParent())
      TreeDetailView->DetailNodeList().LoadNodes(parent, true);
  });
}

void TOXNViewForm::ShowDictionaries() {
  UIBridge::Guarded(this, [this] {
    TAutoComplete* autoComplete = FHost.AutoComplete();
    // Without an auto-complete store there are no dictionaries to edit, and nothing opens.
    if (autoComplete == nullptr) return;
    TDictionariesEditForm form(*autoComplete, this);
    form.exec();
  });
}

void TOXNViewForm::ShowStoragePath() {
  UIBridge::Guarded(this, [this] { ChooseLocalStoragePath(this, FHost.StoragePathSettings()); });
}

void TOXNViewForm::ShowAbout() {
  UIBridge::Guarded(this, [this] {
    // The about box is modal and shows the host's file version.
    TKVXPAboutBox box(this, Q(FHost.FileVersion()));
    box.exec();
  });
}

void TOXNViewForm::StartPITCreator() {
  const TPITCreatorLauncher& launcher = PITCreator();
  // With no launcher installed the wizard does nothing.
  if (!launcher) return;
  // The launcher gets this window, the selected taxpayer (which may be nullptr) and the database.
  UIBridge::Guarded(this, [&] { launcher(*this, SelectedTaxpayer().Taxpayer, FDatabase); });
}

}  // namespace kv
