// The view templates ("OXNControls"): a database view declared level by level. A level (OXNTreeTmpl) says
// which nodes to show (data path, node class, sort index, filters), how (text, image, columns, grid look,
// view style), which menus it offers and which workspace serves it; the levels form a tree of collections
// (OXNTreeTemplates). The tree view owns a root collection and interprets it; the explorer's builders
// (OXNViewBuilders.h), the main window's tree and the look-up lists fill it through the Add operations.
// Qt-free: fonts, colours and alignments are small types of ours that the Qt layer converts. GUI thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Guid.h"

namespace kv {

class OXNClass;
class OXNClassInfo;
class TFilterDef;
class TNodeSet;
struct TWorkSpaceClass;

// The templates' classes live in a namespace of their own: the list controls (ui/controls) keep a smaller
// column description under the name OXNGridProperty, and the engine's property declarations are
// OXNProperties.
namespace explorer {

// ---- Plain types standing in for the class library's -------------------------------------------------------

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

// A colour as the class library stores it: a 32-bit value; kColorNotSet (0xFF000000) means "not set", the
// view's own colour.
struct TColor {
  static constexpr int32_t kColorNotSet = -16777216;
  int32_t Value = kColorNotSet;
  bool IsSet() const { return Value != kColorNotSet; }
  friend bool operator==(const TColor&, const TColor&) = default;
};

// A font: an empty name and size 0 stand for the view's own font.
struct TFont {
  std::string Name;
  int Size = 0;
  bool Bold = false;
  bool Italic = false;
  TColor Color;
  friend bool operator==(const TFont&, const TFont&) = default;
};

enum class OXNViewStyles { oxnvsNone, oxnvsIcon, oxnvsSmallIcon, oxnvsList, oxnvsReport, oxnvsGrid, oxnvsTree };

enum class TStandardMenu { mnuOpen, mnuAdd, mnuEdit, mnuDelete, mnuProperties, mnuPrint, mnuPrintPreview, mnuSelect };

// A set of TStandardMenu.
class TStandardMenus {
 public:
  TStandardMenus() = default;
  TStandardMenus(std::initializer_list<TStandardMenu> menus) {
    for (TStandardMenu m : menus) Include(m);
  }
  bool Contains(TStandardMenu m) const { return (FBits & Bit(m)) != 0; }
  void Include(TStandardMenu m) { FBits = static_cast<uint8_t>(FBits | Bit(m)); }
  void Exclude(TStandardMenu m) { FBits = static_cast<uint8_t>(FBits & ~Bit(m)); }
  bool Empty() const { return FBits == 0; }
  friend bool operator==(const TStandardMenus&, const TStandardMenus&) = default;

 private:
  static uint8_t Bit(TStandardMenu m) { return static_cast<uint8_t>(1u << static_cast<unsigned>(m)); }
  uint8_t FBits = 0;
};

// The menu IDs the database views fix; the items templates declare start at 2001.
inline constexpr int kMenuOpen = 1, kMenuClose = 2, kMenuExplore = 3, kMenuCollapse = 4, kMenuExpand = 5,
                     kMenuProperties = 6, kMenuDelete = 7, kMenuAdd = 8, kMenuEdit = 9, kMenuPrint = 10,
                     kMenuPrintPreview = 11, kMenuSelect = 12;
inline constexpr int kMenuNewPITWizard = 2001;        // "Nowy PIT z pomocą kreatora"
inline constexpr int kMenuCopyIdentification = 2003;  // "Kopiuj dane identyfikacyjne"

// The pointer-valued properties' types (the property macro reads a value as "const Type&").
using TNodeSetPtr = TNodeSet*;
using TWorkSpaceClassPtr = const TWorkSpaceClass*;
class OXNGridProperty;
using OXNGridPropertyPtr = OXNGridProperty*;

// Declares a published property: the reader Name(), the writer SetName(value) and the member FName with
// its default.
#define KV_TMPL_PROPERTY(Type, Name, Default)        \
 public:                                              \
  const Type& Name() const { return F##Name; }        \
  void Set##Name(Type value) { F##Name = std::move(value); } \
                                                      \
 protected:                                           \
  Type F##Name = Default;

// ---- Named items and their collections ---------------------------------------------------------------------

// A named collection item; its display name is its name.
class OXNProperty {
 public:
  explicit OXNProperty(std::string name = {}) : FName(std::move(name)) {}
  virtual ~OXNProperty() = default;
  const std::string& Name() const { return FName; }
  void SetName(std::string value) { FName = std::move(value); }
  const std::string& DisplayName() const { return FName; }
  // Copies the name.
  void Assign(const OXNProperty& source) { FName = source.FName; }

 protected:
  OXNProperty(const OXNProperty&) = default;
  OXNProperty& operator=(const OXNProperty&) = default;
  std::string FName;
};

// An owned collection of named items of class T (an OXNProperty).
template <class T>
class OXNPropertiesOf {
 public:
  OXNPropertiesOf() = default;
  OXNPropertiesOf(const OXNPropertiesOf&) = delete;
  OXNPropertiesOf& operator=(const OXNPropertiesOf&) = delete;
  virtual ~OXNPropertiesOf() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  // A new item with no name, appended.
  T& AddItem() { return *FItems.emplace_back(std::make_unique<T>()); }
  // Raises OXNException "OXNProperties.Items: index out of range." outside 0 .. Count - 1.
  T& Items(int index) const;
  void Delete(int index);
  void Clear() { FItems.clear(); }
  // The first item whose name equals Name exactly (letter case included), or nullptr.
  T* GetProp(std::string_view name) const {
    const int i = GetPropIndex(name);
    return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
  }
  int GetPropIndex(std::string_view name) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i]->Name() == name) return static_cast<int>(i);
    return -1;
  }
  // Clears, then appends a copy (the item's Assign) of each item of Source.
  void Assign(const OXNPropertiesOf& source) {
    if (&source == this) return;
    FItems.clear();
    for (const auto& item : source.FItems) AddItem().Assign(*item);
  }

 protected:
  std::vector<std::unique_ptr<T>> FItems;
};

[[noreturn]] void RaiseIndexOutOfRange(const char* operation);

template <class T>
T& OXNPropertiesOf<T>::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange("OXNProperties.Items");
  return *FItems[static_cast<size_t>(index)];
}

template <class T>
void OXNPropertiesOf<T>::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange("OXNProperties.Delete");
  FItems.erase(FItems.begin() + index);
}

using OXNProperties = OXNPropertiesOf<OXNProperty>;

// One column of a level: the property of the level's nodes it shows (or, for a look-up column, the
// property of the node of LookUpNodeSet that the node's property refers to).
class OXNGridProperty : public OXNProperty {
  KV_TMPL_PROPERTY(bool, IsLookUp, false)
  KV_TMPL_PROPERTY(std::string, LookUpProperty, {})
  KV_TMPL_PROPERTY(TAlignment, Alignment, TAlignment::taLeftJustify)
  KV_TMPL_PROPERTY(bool, AutoSize, false)
  KV_TMPL_PROPERTY(std::string, Caption, {})
  KV_TMPL_PROPERTY(int, MinWidth, -1)
  KV_TMPL_PROPERTY(bool, ReadOnly, false)
  KV_TMPL_PROPERTY(bool, CustomDraw, false)
  KV_TMPL_PROPERTY(int16_t, Precision, 2)
  KV_TMPL_PROPERTY(TNodeSetPtr, LookUpNodeSet, nullptr)  // not owned
 public:
  OXNGridProperty() = default;
  int Width() const { return FWidth; }
  // A width of 0 or less is stored as 1.
  void SetWidth(int value) { FWidth = value <= 0 ? 1 : value; }
  // Copies Name, Caption, Width, IsLookUp, LookUpProperty, AutoSize, Alignment and ReadOnly (not MinWidth,
  // CustomDraw, Precision or LookUpNodeSet).
  void Assign(const OXNGridProperty& source);

 private:
  int FWidth = -1;  // -1: the view's own width
};

class OXNGridProperties : public OXNPropertiesOf<OXNGridProperty> {
 public:
  // A new column named PropName, captioned Caption (PropName when Caption is empty); the width goes
  // through SetWidth.
  OXNGridProperty& Add(std::string propName, std::string caption, int width,
                       TAlignment alignment = TAlignment::taLeftJustify, bool customDraw = false, int minWidth = -1,
                       std::string lookUpProperty = {}, TNodeSet* lookUpNodeSet = nullptr);
};

// A column of a detail list.
class OXNColumn : public OXNProperty {
  KV_TMPL_PROPERTY(std::string, Caption, {})
  KV_TMPL_PROPERTY(int, Width, -1)
  KV_TMPL_PROPERTY(bool, AutoSize, false)
  KV_TMPL_PROPERTY(TAlignment, Alignment, TAlignment::taLeftJustify)
  KV_TMPL_PROPERTY(OXNGridPropertyPtr, GridProperty, nullptr)  // the level's column it shows, not owned
  KV_TMPL_PROPERTY(int, MinWidth, 0)
  KV_TMPL_PROPERTY(int, Position, -1)
  KV_TMPL_PROPERTY(bool, ReadOnly, false)
  // No width of the column's was kept (a first start): the view widens the column to its content.
  KV_TMPL_PROPERTY(bool, FitToContent, false)
 public:
  OXNColumn() = default;
  // Copies every property.
  void Assign(const OXNColumn& source) { *this = source; }
};

class OXNColumns : public OXNPropertiesOf<OXNColumn> {
 public:
  // A new column named PropName, captioned Caption (PropName when Caption is empty).
  OXNColumn& Add(std::string propName, std::string caption, int width,
                 TAlignment alignment = TAlignment::taLeftJustify, OXNGridProperty* gridProperty = nullptr);
  OXNColumn& GetColumn(int index) const { return Items(index); }
  OXNColumn* GetColumn(std::string_view name) const { return GetProp(name); }
  int GetColumnIndex(std::string_view name) const { return GetPropIndex(name); }
};

// ---- Menus -----------------------------------------------------------------------------------------------

// An extra menu item of a level. ShowIfTrue / ShowIfFalse name Boolean properties of the node that must
// hold (or not) for the item to show.
class OXNMenuItem {
  KV_TMPL_PROPERTY(std::string, Caption, {})
  KV_TMPL_PROPERTY(int, MenuID, 0)
  KV_TMPL_PROPERTY(int, ImageIndex, 0)
  KV_TMPL_PROPERTY(std::string, ShowIfTrue, {})
  KV_TMPL_PROPERTY(std::string, ShowIfFalse, {})
  KV_TMPL_PROPERTY(bool, ShowInTree, true)
  KV_TMPL_PROPERTY(bool, ShowInList, true)
  KV_TMPL_PROPERTY(bool, ShowInEmptyArea, true)
  KV_TMPL_PROPERTY(bool, SeparatorBefore, false)
  KV_TMPL_PROPERTY(bool, SeparatorAfter, false)
  KV_TMPL_PROPERTY(bool, Default, false)
  KV_TMPL_PROPERTY(bool, ChildrenOperation, false)  // the operation works on the level's children
  KV_TMPL_PROPERTY(bool, HandledByParent, false)    // the parent level's workspace carries it out
 public:
  // Copies every property.
  void Assign(const OXNMenuItem& source) { *this = source; }
};

class OXNMenuItems {
 public:
  OXNMenuItems() = default;
  OXNMenuItems(const OXNMenuItems&) = delete;
  OXNMenuItems& operator=(const OXNMenuItems&) = delete;

  OXNMenuItem& Add(std::string caption, int menuID, int imageIndex, bool showInList, bool childrenOperation,
                   bool handledByParent);
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises OXNException "OXNMenuItems.GetMenu: index out of range." outside 0 .. Count - 1.
  OXNMenuItem& GetMenu(int index) const;
  // The first item with that MenuID, or nullptr.
  OXNMenuItem* GetMenuByID(int id) const;
  void Clear() { FItems.clear(); }
  void Assign(const OXNMenuItems& source);

 private:
  std::vector<std::unique_ptr<OXNMenuItem>> FItems;
};

// ---- Detail-view toolbar entries ---------------------------------------------------------------------------

struct OXNDetailViewToolbarSortField {
  std::string FieldName;
  std::string MenuString;
  friend bool operator==(const OXNDetailViewToolbarSortField&, const OXNDetailViewToolbarSortField&) = default;
};

struct OXNDetailViewToolbarReport {
  std::string ReportName;
  std::string MenuString;
  int MenuImageIndex = 0;
  friend bool operator==(const OXNDetailViewToolbarReport&, const OXNDetailViewToolbarReport&) = default;
};

struct OXNDetailViewToolbarTool {
  std::string ToolName;
  std::string MenuString;
  int MenuImageIndex = 0;
  friend bool operator==(const OXNDetailViewToolbarTool&, const OXNDetailViewToolbarTool&) = default;
};

// ---- Levels ------------------------------------------------------------------------------------------------

class OXNTreeTmpl;

// The levels of one place of the tree: the top levels of a view (no parent level) or a level's children.
class OXNTreeTemplates {
 public:
  explicit OXNTreeTemplates(OXNTreeTmpl* parentLevel = nullptr) : FParentLevel(parentLevel) {}
  ~OXNTreeTemplates();
  OXNTreeTemplates(const OXNTreeTemplates&) = delete;
  OXNTreeTemplates& operator=(const OXNTreeTemplates&) = delete;

  // The level whose children these are; nullptr for the top levels of a view.
  OXNTreeTmpl* ParentLevel() const { return FParentLevel; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises OXNException "OXNTreeTemplates.Items: index out of range." outside 0 .. Count - 1.
  OXNTreeTmpl& Items(int index) const;

  // A new level named Name at DataPath. NodeClass (when given) sets NodeClassName to its registered name.
  // Levels -1 makes a fixed caption (OneNode, Levels 0, not a database node); any other value is stored,
  // the level shows database nodes, and OneNode is Levels <= 0. Then NodeText, ImageIndex,
  // DiscardIfDBNodeNotFound and IndexDef are set.
  OXNTreeTmpl& Add(std::string name, std::string nodeText, std::string dataPath, const OXNClass* nodeClass,
                   int levels, int imageIndex, std::string indexDef = {}, bool discardIfNotFound = false);
  // A new level with every property at its default.
  OXNTreeTmpl& AddItem();
  // The first level whose name equals Name exactly, or nullptr.
  OXNTreeTmpl* GetProp(std::string_view name) const;
  void Delete(int index);
  void Clear();
  // Clears, then appends a copy of each level of Source (children included).
  void Assign(const OXNTreeTemplates& source);

 private:
  OXNTreeTmpl* FParentLevel;
  std::vector<std::unique_ptr<OXNTreeTmpl>> FItems;
};

// The plain published properties of a level, in declaration order (the collections a level owns are
// OXNTreeTmpl's own members).
class OXNTreeTmplValues {
  KV_TMPL_PROPERTY(std::string, Name, {})
  KV_TMPL_PROPERTY(std::string, NodeText, {})
  KV_TMPL_PROPERTY(int, ImageIndex, 0)
  KV_TMPL_PROPERTY(bool, OneNode, true)
  KV_TMPL_PROPERTY(bool, IsDBNode, false)
  KV_TMPL_PROPERTY(bool, DiscardIfDBNodeNotFound, false)
  KV_TMPL_PROPERTY(std::string, DataPath, {})  // "./..." is relative to the parent level's node
  KV_TMPL_PROPERTY(TGUID, ParentNodeID, {})
  KV_TMPL_PROPERTY(int, Levels, 1)
  KV_TMPL_PROPERTY(bool, IsSubTree, false)
  KV_TMPL_PROPERTY(std::string, NodeClassName, {})
  KV_TMPL_PROPERTY(std::string, IndexDef, {})
  KV_TMPL_PROPERTY(std::string, FilterText, {})
  KV_TMPL_PROPERTY(TFont, Font, {})
  KV_TMPL_PROPERTY(int, NodeHeight, -1)
  KV_TMPL_PROPERTY(bool, IsLeaf, false)
  KV_TMPL_PROPERTY(bool, RowSelect, false)
  KV_TMPL_PROPERTY(bool, HideFocusRect, false)
  KV_TMPL_PROPERTY(bool, GridExtensions, false)
  KV_TMPL_PROPERTY(bool, ShowVertGridLines, false)
  KV_TMPL_PROPERTY(bool, ShowHorzGridLines, false)
  KV_TMPL_PROPERTY(bool, FullVertGridLines, false)
  KV_TMPL_PROPERTY(TColor, FocusedSelectionColor, {})
  KV_TMPL_PROPERTY(TColor, GridLineColor, {})
  KV_TMPL_PROPERTY(OXNViewStyles, DefaultViewStyle, OXNViewStyles::oxnvsNone)
  KV_TMPL_PROPERTY(bool, ReadOnly, true)
  KV_TMPL_PROPERTY(bool, ShowInList, true)
  KV_TMPL_PROPERTY(bool, ShowNumberOfNodesInTree, false)
  KV_TMPL_PROPERTY(bool, ShowListToolbar, false)
  KV_TMPL_PROPERTY(bool, ShowFilterMenu, false)
  KV_TMPL_PROPERTY(bool, UseParentsFilterDef, false)
  KV_TMPL_PROPERTY(bool, UseDefaultColumns, true)
  KV_TMPL_PROPERTY(std::string, OneColumnCaption, {})
  KV_TMPL_PROPERTY(std::string, OneColumnName, {})
  KV_TMPL_PROPERTY(int, OneColumnWidth, -1)
  KV_TMPL_PROPERTY(TAlignment, OneColumnAlignment, TAlignment::taLeftJustify)
  KV_TMPL_PROPERTY(bool, OneColumnAutoSize, false)
  KV_TMPL_PROPERTY(bool, OneColumnReadOnly, false)
  KV_TMPL_PROPERTY(bool, OneColumnMultiSelect, false)
  KV_TMPL_PROPERTY(bool, MultiSelect, false)
  KV_TMPL_PROPERTY(TStandardMenus, StandardMenus, {})
  KV_TMPL_PROPERTY(std::string, StandardMenuAddCaption, "Dodaj")
  KV_TMPL_PROPERTY(std::string, StandardMenuDeleteCaption, "Usuń")
  KV_TMPL_PROPERTY(std::string, StandardMenuEditCaption, "Edytuj")
  KV_TMPL_PROPERTY(std::string, StandardMenuOpenCaption, "Otwórz")
  KV_TMPL_PROPERTY(std::string, StandardMenuPropertiesCaption, "Właściwości")
  KV_TMPL_PROPERTY(std::string, StandardMenuPrintCaption, "Drukuj")
  KV_TMPL_PROPERTY(std::string, StandardMenuPrintPreviewCaption, "Podgląd wydruku")
  KV_TMPL_PROPERTY(std::string, StandardMenuSelectCaption, "Wybierz")
  KV_TMPL_PROPERTY(bool, DragAllowed, false)
  KV_TMPL_PROPERTY(bool, DropAllowed, false)
  KV_TMPL_PROPERTY(std::vector<std::string>, DropTemplates, {})  // levels whose nodes may be dropped here
  KV_TMPL_PROPERTY(std::string, DropConstraintTemplate, {})
  KV_TMPL_PROPERTY(bool, DropOnParentsTemplate, false)
  KV_TMPL_PROPERTY(bool, DropWithinSubTree, false)
  KV_TMPL_PROPERTY(bool, DropAsk, false)
  KV_TMPL_PROPERTY(bool, DropProcess, false)
  KV_TMPL_PROPERTY(int, AllowedDropEffects, 2)  // 2: move
  KV_TMPL_PROPERTY(int, DefaultDropEffect, 2)
  KV_TMPL_PROPERTY(std::string, PrintChildrenClass, {})  // the report class that prints the children
  KV_TMPL_PROPERTY(std::string, PrintNodeClass, {})      // the report class that prints the node
  KV_TMPL_PROPERTY(bool, DataInspectorShow, false)
  KV_TMPL_PROPERTY(bool, DataInspectorReadOnly, true)
  KV_TMPL_PROPERTY(bool, DataInspectorShowAllDescribedProps, false)
  KV_TMPL_PROPERTY(std::vector<std::string>, DataInspectorProps, {})
  KV_TMPL_PROPERTY(TWorkSpaceClassPtr, WorkSpaceClass, nullptr)
  KV_TMPL_PROPERTY(bool, WorkSpaceUseParent, true)
  KV_TMPL_PROPERTY(bool, WorkSpacePrapagate, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceUseParentForNonDBOperation, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceForceUseParent, false)
  KV_TMPL_PROPERTY(bool, WorkSpacePassNearestDBNode, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceCustomPaint, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceVariableNodeHeight, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceSearch, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceWantKeyboardInput, false)
  KV_TMPL_PROPERTY(std::string, FastStringFilterField, {})
  KV_TMPL_PROPERTY(std::string, FastStringFilter, {})
  KV_TMPL_PROPERTY(bool, FastStringFilterFromBeginning, true)
  KV_TMPL_PROPERTY(bool, FastStringFilterCaseInsensitive, false)
  KV_TMPL_PROPERTY(std::string, FastBooleanFilterField, {})
  KV_TMPL_PROPERTY(bool, FastBooleanFilter, false)
  KV_TMPL_PROPERTY(bool, FilterByWorkspace, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceFilterDef, false)
  KV_TMPL_PROPERTY(bool, WorkSpaceFilterDefSection, false)
 public:
  // The level has a report class for its children / for its node.
  bool PrintChildren() const { return !FPrintChildrenClass.empty(); }
  bool PrintNode() const { return !FPrintNodeClass.empty(); }

  // The string lists, to fill in place.
  std::vector<std::string>& DropTemplatesList() { return FDropTemplates; }
  std::vector<std::string>& DataInspectorPropsList() { return FDataInspectorProps; }
};

// One level. It owns its children, columns, three menus, three detail-tool lists and filter definition.
class OXNTreeTmpl : public OXNTreeTmplValues {
 public:
  // A level of Collection (nullptr: a level of no collection, a top level).
  explicit OXNTreeTmpl(OXNTreeTemplates* collection = nullptr);
  ~OXNTreeTmpl();
  OXNTreeTmpl(const OXNTreeTmpl&) = delete;
  OXNTreeTmpl& operator=(const OXNTreeTmpl&) = delete;

  const std::string& DisplayName() const { return FName; }
  OXNTreeTemplates* Collection() const { return FCollection; }

  // ---- owned parts; each writer assigns (copies) -----------------------------------------------------------
  OXNTreeTemplates& Children() const { return *FChildren; }
  void SetChildren(const OXNTreeTemplates& value) { FChildren->Assign(value); }
  OXNGridProperties& Properties() const { return *FProperties; }
  void SetProperties(const OXNGridProperties& value) { FProperties->Assign(value); }
  OXNMenuItems& EarlyMenu() const { return *FEarlyMenu; }
  void SetEarlyMenu(const OXNMenuItems& value) { FEarlyMenu->Assign(value); }
  OXNMenuItems& Menu() const { return *FMenu; }
  void SetMenu(const OXNMenuItems& value) { FMenu->Assign(value); }
  OXNMenuItems& LateMenu() const { return *FLateMenu; }
  void SetLateMenu(const OXNMenuItems& value) { FLateMenu->Assign(value); }
  TFilterDef& FilterDef() const { return *FFilterDef; }
  void SetFilterDef(const TFilterDef& value);

  // Adds a child level (Children().Add).
  OXNTreeTmpl& Add(std::string name, std::string nodeText, std::string dataPath, const OXNClass* nodeClass,
                   int levels, int imageIndex, std::string indexDef = {}, bool discardIfNotFound = false);

  // 0 for a top level, one more per parent level.
  int Level() const;
  // The level whose Children hold this one; nullptr for a top level.
  OXNTreeTmpl* ParentLevel() const { return FCollection ? FCollection->ParentLevel() : nullptr; }
  // The class registry's entry of NodeClassName; nullptr when the level names no class. A name the
  // registry does not know raises its OXNException.
  const OXNClassInfo* DBClass() const;

  // The item with that MenuID in EarlyMenu, else Menu, else LateMenu; nullptr when none has it.
  OXNMenuItem* GetMenuItem(int id) const;
  // Fixed answers for the standard IDs (1, 2, 6, 7, 8, 9, 10, 11: only Add is a children operation and
  // only Delete is handled by the parent), otherwise the item's ChildrenOperation / HandledByParent. An ID
  // no menu of the level holds raises OXNException "OXNTreeTmpl.IsChildrenRelatedMenuItem: menu item not
  // found." / "OXNTreeTmpl.HandledByParent: menu item not found.".
  bool IsChildrenRelatedMenuItem(int menuID) const;
  bool HandledByParent(int menuID) const;

  // ---- the detail toolbar's sort, report and tools menus ---------------------------------------------------
  void AddDetailToolSortField(std::string fieldName, std::string menuString);
  void AddDetailToolReport(std::string reportName, std::string menuString, int menuImageIndex);
  void AddDetailToolsTool(std::string toolName, std::string menuString, int menuImageIndex);
  // Raise OXNException "OXNTreeTmpl.GetDetailTool...: index out of range." outside 0 .. count - 1.
  const OXNDetailViewToolbarSortField& GetDetailToolSortField(int index) const;
  const OXNDetailViewToolbarReport& GetDetailToolReport(int index) const;
  const OXNDetailViewToolbarTool& GetDetailToolsTool(int index) const;
  int DetailToolSortFieldsCount() const { return static_cast<int>(FDetailToolSortFields.size()); }
  int DetailToolReportsCount() const { return static_cast<int>(FDetailToolReports.size()); }
  int DetailToolsToolsCount() const { return static_cast<int>(FDetailToolTools.size()); }

  // Copies every property of Source, its owned parts included (children recursively); the collection
  // this level belongs to stays.
  void Assign(const OXNTreeTmpl& source);

 private:
  OXNTreeTemplates* FCollection;
  std::unique_ptr<OXNTreeTemplates> FChildren;
  std::unique_ptr<OXNGridProperties> FProperties;
  std::unique_ptr<OXNMenuItems> FEarlyMenu, FMenu, FLateMenu;
  std::unique_ptr<TFilterDef> FFilterDef;
  std::vector<std::unique_ptr<OXNDetailViewToolbarSortField>> FDetailToolSortFields;
  std::vector<std::unique_ptr<OXNDetailViewToolbarReport>> FDetailToolReports;
  std::vector<std::unique_ptr<OXNDetailViewToolbarTool>> FDetailToolTools;
};

#undef KV_TMPL_PROPERTY

}  // namespace explorer
}  // namespace kv
