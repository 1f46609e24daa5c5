// TOXNViewForm: the explorer window over the master database: the tree of sections (tvTree) with the list
// of the selected section beside it (TreeDetailView), the view toolbar "Pasek narzędzi", two docked HTML
// panels (the documentation page wbDokumentacja and "Asystent" wbAsystent) and the status bar. The program's
// main window derives from it and builds its tree in CreateTree from the builder operations
// (explorer/core/OXNViewBuilders.h). The application object creates the windows and serves them through
// IOXNViewHost (windows/OXNViewHost.h). The window's rules are Qt-free in windows/core/OXNViewFormCore.h.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/ScopedInstall.h"
#include "controls/OXNInspector.h"
#include "explorer/core/OXNViewBuilders.h"
#include "windows/OXNViewHost.h"
#include "windows/core/OXNViewFormCore.h"

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSplitter;
class QTextBrowser;
class QToolBar;
class QToolButton;
class QUrl;

namespace kv {

class TBaseDBTree;
class TOXNInspector;
class TUdzialowiec;

namespace explorer {
class OXNNodeList;
class TOXNDetailViewHost;
class TOXNStringTree;
class TOXNTreeCommandsView;
}  // namespace explorer

// Starts the annual PIT wizard for Taxpayer (nullptr: none chosen) on Database, owned by Owner and shown
// semi-modally (the owner disabled until the wizard closes). The wizard's unit installs it.
using TPITCreatorLauncher = std::function<void(QWidget& owner, TUdzialowiec* taxpayer, TBaseDBTree* database)>;
// Installs the launcher for the scope's life; without one the windows' "Kreator PIT" is disabled.
[[nodiscard]] TScopedInstall<TPITCreatorLauncher> InstallPITCreator(TPITCreatorLauncher launcher);
// The installed launcher (empty: none).
const TPITCreatorLauncher& PITCreator();

class TOXNViewForm : public QMainWindow {
 public:
  // The window's name (the component name in the dock layout file): "OXNViewForm", further windows
  // "OXNViewForm_1", "OXNViewForm_2" ... in the order they are made. Host must outlive the window.
  explicit TOXNViewForm(IOXNViewHost& host, QWidget* parent = nullptr);
  // Tells the host first (ViewDestroyed); errors are swallowed.
  ~TOXNViewForm() override;

  IOXNViewHost& Host() const { return FHost; }

  // ---- Database and application model (set by the application object) ----------------------------------
  // Storing a database (not nullptr) rebuilds the tree once an application model was assigned; storing the
  // model marks it assigned and rebuilds the tree when a database is set.
  TBaseDBTree* Database() const { return FDatabase; }
  void SetDatabase(TBaseDBTree* value);
  OXNAppModel AppModel() const { return FAppModel; }
  void SetAppModel(OXNAppModel value);
  bool AppModelAssigned() const { return FAppModelAssigned; }
  // The application name of the caption (CreateTree sets it).
  void SetAppName(std::string value);
  const std::string& AppName() const { return FAppName; }
  // Both views cleared, the tree's templates removed, the tree unbound, the model unassigned, the first
  // status panel emptied.
  void Clear();
  // The request of a second start of the program: one more window (the host's CreateView).
  void NewWindowRequested();

  // ---- The status bar ----------------------------------------------------------------------------------------
  // The data source, the version, the distributor's links and the caption.
  void RefreshStatusBar();
  // The text of status panel Index (0-5), as rich text.
  QString StatusText(int index) const;

  // ---- Window state -------------------------------------------------------------------------------------------
  // Reads the dock layout and the "KVXPForm\..." keys and applies them (on the first show).
  void LoadFormState();
  // Writes them (on every resize and when the window may close); nothing while loading.
  void SaveFormState();
  // The path of the dock layout file in the host's data folder.
  std::string DockLayoutPath() const;

  // ---- The selection ---------------------------------------------------------------------------------------------
  // The object actions' captions and visibility by the current level (tree selection or list focus).
  void SelectedStateChanged();
  // The taxpayer the wizard and "#DodajZeznanieDlaPodatnika" work for (none unless the level asks).
  TOXNSelectedTaxpayer SelectedTaxpayer() const;
  bool KreatorDlaPodatnika() const { return FKreatorDlaPodatnika; }
  // What a click on a link of the assistant panel does.
  void AssistantLinkClicked(const QUrl& url);

  // ---- Builder operations (they only declare levels of tvTree) ---------------------------------------------------
  explorer::TOXNViewBuilder& Builder() { return *FBuilder; }
  explorer::OXNTreeTmpl& PopulateFormCategories(explorer::OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                                std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                                const TWorkSpaceClass* formWorkSpaceClass);
  explorer::OXNTreeTmpl& PrepareFormList(explorer::OXNTreeTmpl& parentTemplate);
  explorer::OXNTreeTmpl& PrepareFormList2(explorer::OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                          std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                          const TWorkSpaceClass* formWorkSpaceClass);
  explorer::OXNTreeTmpl& PopulateNotesTree(explorer::OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                           std::string dataPath, int rootNodeImageIndex,
                                           const TWorkSpaceClass* noteWorkSpaceClass);
  explorer::OXNTreeTmpl& PopulateScanTree(explorer::OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                          std::string dataPath, int rootNodeImageIndex,
                                          const TWorkSpaceClass* scanWorkSpaceClass);
  explorer::OXNTreeTmpl& PopulateTextTree(explorer::OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                          std::string dataPath, int rootNodeImageIndex,
                                          const TWorkSpaceClass* textWorkSpaceClass);
  explorer::OXNTreeTmpl& PopulateTasksTree(explorer::OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                           std::string dataPath, int rootNodeImageIndex,
                                           const TWorkSpaceClass* taskWorkSpaceClass);
  explorer::OXNTreeTmpl& PopulateSummaryTasksTree(explorer::OXNTreeTmpl* parentTemplate, int rootNodeImageIndex);
  explorer::OXNTreeTmpl& LoadTasksFilterTree(explorer::OXNTreeTmpl* parentTemplate, std::string filterName,
                                             int filterImage, std::string boolFilterField, bool boolVal);
  explorer::OXNTreeTmpl& LoadSummaryTasksFilterTree(explorer::OXNTreeTmpl* parentTemplate, std::string filterName,
                                                    int filterImage, std::string boolFilterField, bool boolVal);
  // How form categories become levels (the builders call it); the builder's own rule unless overridden.
  virtual void LoadCategories(explorer::OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                              std::string_view startingCategory);

  // ---- Parts ------------------------------------------------------------------------------------------------------
  explorer::TOXNStringTree* tvTree = nullptr;
  // The node inspector below the tree: shown for a focused database node whose level has DataInspectorShow
  // while "Inspektor danych" is checked.
  TOXNInspector* Inspector = nullptr;
  QSplitter* LeftPanel = nullptr;  // the tree above the inspector
  explorer::TOXNDetailViewHost* TreeDetailView = nullptr;
  QSplitter* Splitter = nullptr;
  QDockWidget* pnlDokumentacja = nullptr;
  QTextBrowser* wbDokumentacja = nullptr;
  QDockWidget* pnlAsystent = nullptr;
  QTextBrowser* wbAsystent = nullptr;
  QToolBar* ViewToolbar = nullptr;  // "Pasek narzędzi"
  QMenu* mnuTools = nullptr;        // "Narzędzia"
  QMenu* mnuHelp = nullptr;         // "Pomoc"
  QMenu* mnuView = nullptr;         // "Widok" (hidden)
  explorer::TOXNTreeCommandsView& Commands() { return *FCommands; }

  QAction* actNewWindow = nullptr;
  QAction* actExit = nullptr;
  QAction* actFolders = nullptr;
  QAction* actFilter = nullptr;
  QAction* actInspector = nullptr;
  QAction* actObjectNew = nullptr;
  QAction* actObjectEdit = nullptr;
  QAction* actObjectDelete = nullptr;
  QAction* actPrint = nullptr;
  QAction* actPrintPreview = nullptr;
  QAction* actConfig = nullptr;
  QAction* actDictionaries = nullptr;
  QAction* actSetPath = nullptr;
  QAction* actCheckUpdate = nullptr;
  QAction* actAbout = nullptr;
  QAction* actKreatorPIT = nullptr;
  QAction* Help = nullptr;
  QAction* GoBack = nullptr;
  QAction* GoForward = nullptr;
  QAction* GoUp = nullptr;
  QAction* Search = nullptr;
  QAction* History = nullptr;
  QAction* actLargeIcons = nullptr;
  QAction* actSmallIcons = nullptr;
  QAction* actList = nullptr;
  QAction* actDetails = nullptr;
  QAction* actGrid = nullptr;
  QAction* actTree = nullptr;

 protected:
  // Builds the levels of tvTree (its OXNTreeTemplate), with the builder operations.
  virtual void CreateTree() = 0;

  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TBuilder;

  void CreateActions();
  void CreateToolbar();
  void CreateViews();
  void CreateStatusBar();
  // Clear, CreateTree, the status bar, and the tree gets the database.
  void Rebuild();
  void FoldersToggled(bool checked);
  // The inspector follows the focused node (Force: also when the node is the one shown).
  void ShowInInspector(bool force);
  void ShowConfig();
  void ShowDictionaries();
  void ShowStoragePath();
  void ShowAbout();
  void StartPITCreator();
  // The first panel's count and "Filtrowanie" after the list changed.
  void ListChanged(explorer::OXNNodeList& list, int count);
  // The first panel and "Filtrowanie" after the list's filter changed.
  void FilterStateChanged();
  // The tool bar button's text of the action (ToolbarCaption of its caption).
  void FitToolbarCaption(QAction* action);
  // The status bar's colours as Qt's rich text reads them.
  static QString RichText(const std::string& text);

  IOXNViewHost& FHost;
  TBaseDBTree* FDatabase = nullptr;
  OXNAppModel FAppModel = amSingleLocal;
  bool FAppModelAssigned = false;
  bool FFormStateLoading = false;
  std::string FAppName;
  bool FKreatorDlaPodatnika = false;
  bool FShown = false;
  std::unique_ptr<explorer::TOXNViewBuilder> FBuilder;
  std::unique_ptr<TOXNNodeListHistory> FHistoryList;
  std::unique_ptr<explorer::TOXNTreeCommandsView> FCommands;
  QLabel* FPanels[6] = {};
  TInspectorTemplate FInspectorTemplate;
  const explorer::TOXNTreeNode* FInspectedNode = nullptr;
};

}  // namespace kv
