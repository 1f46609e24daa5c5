// The rules of the look-up windows (windows/LookUpFrm.h) that need no display: the eight lists' levels
// (LookUpLists: the class name, the window caption and the levels each list declares), the search that
// filters the list as the user types (ApplyLookUpSearch), and the window's state with its choose and key
// rules (TLookUpFormCore) over the list it shows (ILookUpList). The window's size is kept in the settings
// store under "LookupForm\", one size for every look-up window. Users: the look-up windows and their tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Guid.h"
#include "explorer/core/OXNControls.h"

namespace kv {

class TNodeSet;
class TSQLParamsOxnara;

// ---- The lists -----------------------------------------------------------------------------------------------

// Declares a list's two levels into Templates (the root level, a single node at the data path, and below it
// the item level listing the root's children with their columns). Answers the root level when the list is
// rooted at the window's RootNode (the level then reads its data path below that node), else nullptr.
using TLookUpTemplatesMaker = explorer::OXNTreeTmpl* (*)(explorer::OXNTreeTemplates& templates);

struct TLookUpListDesc {
  const char* ClassName;  // "TUSLookUpForm", ...
  const char* Caption;    // the window's caption
  TLookUpTemplatesMaker CreateTemplates;
};

// The eight lists, in the order the domain registers their window classes.
const std::vector<TLookUpListDesc>& LookUpLists();
// The list of that class name; nullptr when there is none.
const TLookUpListDesc* FindLookUpList(std::string_view className);

// ---- The search --------------------------------------------------------------------------------------------------

// The search text filters Set: when the text is not empty, the set is filtered by class and the first field
// of its current index is a text field, the set's first fast string filter takes the text on that field
// (ignoring case, anywhere in the value); otherwise that filter is reset. Answers whether the set is now
// filtered by the text.
bool ApplyLookUpSearch(TNodeSet& set, const std::string& text);

// ---- The window's state and rules --------------------------------------------------------------------------------

// The list a look-up window shows, as the rules see it: positions 0 .. Count - 1, -1 for none.
class ILookUpList {
 public:
  virtual ~ILookUpList() = default;
  virtual int Count() = 0;
  virtual int SelectedIndex() = 0;
  virtual void SelectIndex(int index) = 0;
  // The ID of the selected entry's node (empty: none).
  virtual TGUID SelectedID() = 0;
};

class TLookUpFormCore {
 public:
  static constexpr const char* kWidthKey = "LookupForm\\Width";
  static constexpr const char* kHeightKey = "LookupForm\\Height";

  // The window was closed by choosing a node.
  bool Selected() const { return FSelected; }
  void SetSelected(bool value) { FSelected = value; }
  // The node to preselect when the window shows; reading through the list stores the list's selection.
  const TGUID& SelectedID() const { return FSelectedID; }
  void SetSelectedID(const TGUID& value) { FSelectedID = value; }
  // The list's selected node's ID (the empty GUID when none), stored as SelectedID.
  const TGUID& ReadSelectedID(ILookUpList& list);

  bool ShowFilterPane() const { return FShowFilterPane; }
  void SetShowFilterPane(bool value) { FShowFilterPane = value; }
  bool AutoFocusFilterPane() const { return FAutoFocusFilterPane; }
  void SetAutoFocusFilterPane(bool value) { FAutoFocusFilterPane = value; }

  // A key the caller hands over: with SendLastKey it reaches the search box first when the window shows.
  int LastKey() const { return FLastKey; }
  void SetLastKey(int value) { FLastKey = value; }
  uint32_t LastShiftState() const { return FLastShiftState; }
  void SetLastShiftState(uint32_t value) { FLastShiftState = value; }
  bool SendLastKey() const { return FSendLastKey; }
  void SetSendLastKey(bool value) { FSendLastKey = value; }

  // The list's root: its root level (recorded by CreateTemplates) reads its data path below this node.
  const TGUID& RootNode() const { return FRootNode; }
  void SetRootNode(const TGUID& value);
  explorer::OXNTreeTmpl* RootTmpl() const { return FRootTmpl; }
  // Clears Templates and declares the list's levels; the recorded root level takes RootNode.
  void CreateTemplates(const TLookUpListDesc& list, explorer::OXNTreeTemplates& templates);

  // The window became visible: nothing is chosen yet.
  void BecameVisible() { FSelected = false; }
  // "Wybierz": nothing on an empty list; else the first row is selected when none is, the node is chosen
  // and the window closes (true).
  bool Choose(ILookUpList& list);
  // A node chosen in the list (a double click, Enter): chosen, the window closes.
  void NodeSelected() { FSelected = true; }
  // "Zakończ": nothing chosen, the window closes.
  void Exit() { FSelected = false; }

  // What a key in the search box does.
  enum class TSearchKeyAction {
    None,         // the box takes the key
    Close,        // the window closes (chosen when Selected)
    FocusList,    // the focus moves into the list (the first row selected)
    InsertNew,    // the list adds a node
    Consumed,     // nothing more (Enter on an empty list)
  };
  enum class TSearchKey { Other, Enter, Escape, Down, Insert };
  // Enter on a non-empty list selects the first row (even when another is selected) and chooses it; on an
  // empty list it does nothing. Esc closes. Down on a non-empty list selects the first row when none is and
  // moves into the list. Insert asks the list to add a node.
  TSearchKeyAction SearchKey(TSearchKey key, ILookUpList& list);

  // The size kept in Store (nullptr: none): written on every resize and the close query (not while the
  // window restores it), read when the window is made. Read answers false when no size is stored.
  bool FormStateLoading() const { return FFormStateLoading; }
  void SetFormStateLoading(bool value) { FFormStateLoading = value; }
  void SaveSize(TSQLParamsOxnara* store, int width, int height) const;
  bool LoadSize(TSQLParamsOxnara* store, int& width, int& height) const;

 private:
  bool FSelected = false;
  TGUID FSelectedID;
  bool FAutoFocusFilterPane = true;
  bool FShowFilterPane = true;
  int FLastKey = 0;
  uint32_t FLastShiftState = 0;
  bool FSendLastKey = false;
  explorer::OXNTreeTmpl* FRootTmpl = nullptr;
  TGUID FRootNode;
  bool FFormStateLoading = true;
};

}  // namespace kv
