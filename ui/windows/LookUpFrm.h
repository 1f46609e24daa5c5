// The look-up windows: TLookUpForm lets the user pick one node from a list of like nodes (tax offices,
// social-insurance offices, firms, employees, invoice contractors, products, clients, owners) through a
// search box and a flat list, and add, edit or delete entries in place. Each list is a small class whose
// levels come from the Qt-free core (windows/core/LookUpFormCore.h), which also holds the window's rules.
// The node editors' look-up edits (controls/OXNChoice.h: TOXNEditBtn) open it through ILookUpWindow; the
// classes can also be made by name (CreateLookUpForm) once registered at start-up.
#pragma once

#include <memory>
#include <string>

#include "controls/OXNChoice.h"
#include "controls/OXNInspector.h"
#include "core/ScopedInstall.h"
#include "dbforms/OXNFrm.h"
#include "windows/core/LookUpFormCore.h"

class QAction;
class QLabel;
class QLineEdit;
class QSplitter;
class QStatusBar;
class QToolBar;

namespace kv {

class TSQLParamsOxnara;

namespace explorer {
class TOXNDetailViewHost;
class TOXNStringTree;
class TOXNTreeCommandsView;
class OXNNodeList;
}  // namespace explorer

// The settings store every look-up window keeps its size and its list's state in (the program installs
// VXLib::SettingsDB(); nullptr: nothing is kept). Installed for the scope's life.
[[nodiscard]] TScopedInstall<TSQLParamsOxnara*> InstallLookUpSettingsStore(TSQLParamsOxnara* store);

class TLookUpForm : public OXNForm, public ILookUpWindow {
 public:
  static constexpr int kHelpContext = 15;

  // The window of List on the database DBO. RootID (nullptr: none): the node the list is rooted at. Owner
  // nullptr: the active window. AutoFree: freed when it closes.
  TLookUpForm(const TLookUpListDesc& list, TBaseDBTree* dbo, const TGUID* rootID, QWidget* owner, bool autoFree);
  ~TLookUpForm() override;

  const TLookUpListDesc& List() const { return FList; }
  TLookUpFormCore& Core() { return FCore; }

  // The database (writing it rebinds the window's database).
  TBaseDBTree* Database() const { return DBOwner(); }
  void SetDatabase(TBaseDBTree* value) { SetDBOwner(value); }
  // The ID of the node selected in the list (the empty GUID when none), stored as the one to preselect;
  // writing it sets the node to preselect.
  TGUID SelectedID();
  void SetSelectedID(const TGUID& value);
  // The selected node of the database; nullptr without a database or a selection.
  TNode* SelectedNode();
  bool Selected() const { return FCore.Selected(); }
  bool ShowFilterPane() const { return FCore.ShowFilterPane(); }
  void SetShowFilterPane(bool value) { FCore.SetShowFilterPane(value); }
  bool AutoFocusFilterPane() const { return FCore.AutoFocusFilterPane(); }
  void SetAutoFocusFilterPane(bool value) { FCore.SetAutoFocusFilterPane(value); }
  const TGUID& RootNode() const { return FCore.RootNode(); }
  void SetRootNode(const TGUID& value) { FCore.SetRootNode(value); }
  int LastKey() const { return FCore.LastKey(); }
  void SetLastKey(int value) { FCore.SetLastKey(value); }
  Qt::KeyboardModifiers LastShiftState() const { return Qt::KeyboardModifiers(FCore.LastShiftState()); }
  void SetLastShiftState(Qt::KeyboardModifiers value) { FCore.SetLastShiftState(value.toInt()); }
  bool SendLastKey() const { return FCore.SendLastKey(); }
  void SetSendLastKey(bool value) { FCore.SetSendLastKey(value); }

  // ILookUpWindow: the look-up edit's button. The key handed over, Preselected selected, shown truly modal;
  // true when the user chose a node (Selected receives it).
  bool Execute(const TGUID& preselected, TGUID& selected, bool sendLastKey, int lastKey,
               Qt::KeyboardModifiers lastShiftState) override;

  // The database closes: nothing chosen, both views cleared, the window closes.
  void DatabaseClosed(bool failure) override;

  // The actions.
  void Choose();      // "Wybierz"
  void ExitForm();    // "Zakończ"
  void InsertNew();   // "Dodaj"
  void EditSelected();  // "Edytuj"
  void DeleteSelected();  // "Usuń"
  // A node chosen in the list (Enter, a double click): chosen, the window closes.
  void NodeSelected();

  // The list the window shows and the hidden tree it follows.
  explorer::OXNNodeList& NodeList();
  explorer::TOXNStringTree* tvTree = nullptr;
  explorer::TOXNDetailViewHost* TreeDetailView = nullptr;
  QWidget* PanelSearch = nullptr;
  QLabel* SearchLabel = nullptr;
  QLineEdit* editSearch = nullptr;
  TOXNInspector* Inspector = nullptr;
  QStatusBar* StatBar = nullptr;
  QLabel* StatPanel = nullptr;
  QToolBar* ViewToolbar = nullptr;
  QAction *actSelect, *actExit, *actObjectNew, *actObjectEdit, *actObjectDelete, *actInspector, *actPrint,
      *actPrintPreview, *actHelp;

 protected:
  // Centres the window over its owner and keeps it inside the screen's work area.
  virtual void PlaceOverOwner();
  void DoBeforeShow() override;
  bool CloseQuery() override;
  void DoClosed() override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class TListAdapter;
  void SearchChanged();
  void UpdateActions();
  void UpdateInspector();
  bool SearchKeyPressed(QKeyEvent* event);
  bool ListKeyPressed(QKeyEvent* event);
  void OpenSelectedEntry(bool doubleClick);
  void CloseChosen();
  // Both views cleared.
  void ClearViews();

  const TLookUpListDesc& FList;
  TLookUpFormCore FCore;
  std::unique_ptr<TListAdapter> FAdapter;
  std::unique_ptr<explorer::TOXNTreeCommandsView> FCommandsView;
  TSQLParamsOxnara* FStore = nullptr;
  TInspectorTemplate FInspectorTemplate;
};

// The eight lists.
class TUSLookUpForm : public TLookUpForm {
 public:
  explicit TUSLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr, bool autoFree = false);
};
class TZUSLookUpForm : public TLookUpForm {
 public:
  explicit TZUSLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr, bool autoFree = false);
};
class TFirmLookUpForm : public TLookUpForm {
 public:
  explicit TFirmLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr, bool autoFree = false);
};
class TPracownicyLookUpForm : public TLookUpForm {
 public:
  explicit TPracownicyLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr,
                                 bool autoFree = false);
};
class TKontrahenciLookUpForm : public TLookUpForm {
 public:
  explicit TKontrahenciLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr,
                                  bool autoFree = false);
};
class TProduktyLookUpForm : public TLookUpForm {
 public:
  explicit TProduktyLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr,
                               bool autoFree = false);
};
class TKlienciLookUpForm : public TLookUpForm {
 public:
  explicit TKlienciLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr,
                              bool autoFree = false);
};
class TWlascicieleLookUpForm : public TLookUpForm {
 public:
  explicit TWlascicieleLookUpForm(TBaseDBTree* dbo, const TGUID* rootID = nullptr, QWidget* owner = nullptr,
                                  bool autoFree = false);
};

// ---- Making the windows by class name ---------------------------------------------------------------------------

// Makes the look-up window class creatable by its name (the domain's registration at start-up names the
// eight). A name that is no look-up list raises OXNException "Nieznana klasa okna: <name>.".
void RegisterLookUpFormClass(const std::string& className);
bool IsLookUpFormClassRegistered(const std::string& className);
// A new window of a registered class; nullptr for a name not registered. An AutoFree window frees itself
// when it closes: the caller releases the pointer before showing it.
std::unique_ptr<TLookUpForm> CreateLookUpForm(const std::string& className, TBaseDBTree* dbo, const TGUID* rootID,
                                              QWidget* owner = nullptr, bool autoFree = false);

}  // namespace kv
