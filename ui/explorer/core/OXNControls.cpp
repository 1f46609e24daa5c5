// The view templates: collections, levels, menus and the fixed menu-ID answers.
#include "explorer/core/OXNControls.h"

#include "engine/OXNClass.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/FilterDef.h"

namespace kv::explorer {

// Throws an OXNException that names the operation; used by every indexed accessor in this file.
void RaiseIndexOutOfRange(const char* operation) {
  throw OXNException(std::string(operation) + ": index out of range.");
}

// ---- columns ---------------------------------------------------------------------------------------------

void OXNGridProperty::Assign(const OXNGridProperty& source) {
  // The base property's part first, then the column's own fields.
  OXNProperty::Assign(source);
  FCaption = source.FCaption;
  FWidth = source.FWidth;
  FIsLookUp = source.FIsLookUp;
  FLookUpProperty = source.FLookUpProperty;
  FAutoSize = source.FAutoSize;
  FAlignment = source.FAlignment;
  FReadOnly = source.FReadOnly;
}

OXNGridProperty& OXNGridProperties::Add(std::string propName, std::string caption, int width, TAlignment alignment,
                                        bool customDraw, int minWidth, std::string lookUpProperty,
                                        TNodeSet* lookUpNodeSet) {
  OXNGridProperty& p = AddItem();
  // The caption is settled before the name is moved out of propName; an empty caption takes a copy
  // of the name.
  p.SetCaption(caption.empty() ? propName : std::move(caption));
  p.SetName(std::move(propName));
  p.SetWidth(width);
  p.SetMinWidth(minWidth);
  p.SetLookUpProperty(std::move(lookUpProperty));
  p.SetLookUpNodeSet(lookUpNodeSet);
  p.SetCustomDraw(customDraw);
  p.SetAlignment(alignment);
  return p;
}

OXNColumn& OXNColumns::Add(std::string propName, std::string caption, int width, TAlignment alignment,
                           OXNGridProperty* gridProperty) {
  OXNColumn& c = AddItem();
  // The same order as above: the caption copies propName before SetName moves it.
  c.SetCaption(caption.empty() ? propName : std::move(caption));
  c.SetName(std::move(propName));
  c.SetWidth(width);
  c.SetAlignment(alignment);
  c.SetGridProperty(gridProperty);
  return c;
}

// ---- menus -----------------------------------------------------------------------------------------------

OXNMenuItem& OXNMenuItems::Add(std::string caption, int menuID, int imageIndex, bool showInList,
                               bool childrenOperation, bool handledByParent) {
  // Items are held by pointer, so the returned reference stays valid as more are added.
  OXNMenuItem& item = *FItems.emplace_back(std::make_unique<OXNMenuItem>());
  item.SetCaption(std::move(caption));
  item.SetMenuID(menuID);
  item.SetImageIndex(imageIndex);
  item.SetShowInList(showInList);
  item.SetChildrenOperation(childrenOperation);
  item.SetHandledByParent(handledByParent);
  return item;
}

OXNMenuItem& OXNMenuItems::GetMenu(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange("OXNMenuItems.GetMenu");
  return *FItems[static_cast<size_t>(index)];
}

OXNMenuItem* OXNMenuItems::GetMenuByID(int id) const {
  // The first item with the ID wins; a later duplicate is never found.
  for (const auto& item : FItems)
    if (item->MenuID() == id) return item.get();
  return nullptr;
}

void OXNMenuItems::Assign(const OXNMenuItems& source) {
  // Without this guard the clear would empty the source before it is copied.
  if (&source == this) return;
  FItems.clear();
  // Each item is copied into a new object, so the two collections share none.
  for (const auto& item : source.FItems) FItems.push_back(std::make_unique<OXNMenuItem>(*item));
}

// ---- level collections -----------------------------------------------------------------------------------

OXNTreeTemplates::~OXNTreeTemplates() = default;

OXNTreeTmpl& OXNTreeTemplates::Items(int index) const {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange("OXNTreeTemplates.Items");
  return *FItems[static_cast<size_t>(index)];
}

// Each new level is given this collection as its owner.
OXNTreeTmpl& OXNTreeTemplates::AddItem() { return *FItems.emplace_back(std::make_unique<OXNTreeTmpl>(this)); }

OXNTreeTmpl& OXNTreeTemplates::Add(std::string name, std::string nodeText, std::string dataPath,
                                   const OXNClass* nodeClass, int levels, int imageIndex, std::string indexDef,
                                   bool discardIfNotFound) {
  OXNTreeTmpl& level = AddItem();
  level.SetName(std::move(name));
  level.SetDataPath(std::move(dataPath));
  // Without a class, the class name stays empty and DBClass returns nullptr.
  if (nodeClass) level.SetNodeClassName(nodeClass->ClassName());
  // Levels -1 makes a single node not read from the database. Levels 0 makes a single database
  // node; 3 makes a database level with Levels 3 and OneNode false.
  if (levels == -1) {
    level.SetOneNode(true);
    level.SetLevels(0);
    level.SetIsDBNode(false);
  } else {
    level.SetLevels(levels);
    level.SetIsDBNode(true);
    level.SetOneNode(levels <= 0);
  }
  level.SetNodeText(std::move(nodeText));
  level.SetImageIndex(imageIndex);
  level.SetDiscardIfDBNodeNotFound(discardIfNotFound);
  level.SetIndexDef(std::move(indexDef));
  return level;
}

// Searches only this collection, not the levels' children; nullptr when no name matches.
OXNTreeTmpl* OXNTreeTemplates::GetProp(std::string_view name) const {
  for (const auto& level : FItems)
    if (level->Name() == name) return level.get();
  return nullptr;
}

void OXNTreeTemplates::Delete(int index) {
  if (index < 0 || index >= Count()) RaiseIndexOutOfRange("OXNTreeTemplates.Delete");
  // Destroys the level with its whole subtree; references to them no longer hold.
  FItems.erase(FItems.begin() + index);
}

void OXNTreeTemplates::Clear() { FItems.clear(); }

void OXNTreeTemplates::Assign(const OXNTreeTemplates& source) {
  if (&source == this) return;
  FItems.clear();
  // Copies through AddItem, so the new levels belong to this collection and not to the source's.
  for (const auto& level : source.FItems) AddItem().Assign(*level);
}

// ---- levels ----------------------------------------------------------------------------------------------

OXNTreeTmpl::OXNTreeTmpl(OXNTreeTemplates* collection)
    : FCollection(collection),
      FChildren(std::make_unique<OXNTreeTemplates>(this)),
      FProperties(std::make_unique<OXNGridProperties>()),
      FEarlyMenu(std::make_unique<OXNMenuItems>()),
      FMenu(std::make_unique<OXNMenuItems>()),
      FLateMenu(std::make_unique<OXNMenuItems>()),
      FFilterDef(std::make_unique<TFilterDef>()) {}

OXNTreeTmpl::~OXNTreeTmpl() = default;

void OXNTreeTmpl::SetFilterDef(const TFilterDef& value) {
  // Assigning a definition to itself is skipped.
  if (&value != FFilterDef.get()) FFilterDef->Assign(value);
}

OXNTreeTmpl& OXNTreeTmpl::Add(std::string name, std::string nodeText, std::string dataPath,
                              const OXNClass* nodeClass, int levels, int imageIndex, std::string indexDef,
                              bool discardIfNotFound) {
  // The new level goes into this level's children, whose owner is this level.
  return FChildren->Add(std::move(name), std::move(nodeText), std::move(dataPath), nodeClass, levels, imageIndex,
                        std::move(indexDef), discardIfNotFound);
}

int OXNTreeTmpl::Level() const {
  int level = 0;
  // Counts ancestors: a top level is 0, a level two parents deep is 2.
  for (const OXNTreeTmpl* p = ParentLevel(); p; p = p->ParentLevel()) ++level;
  return level;
}

const OXNClassInfo* OXNTreeTmpl::DBClass() const {
  if (FNodeClassName.empty()) return nullptr;
  // Looked up by name in the global class information.
  return &GetOXNClassInfos().GetClassInfo(FNodeClassName);
}

OXNMenuItem* OXNTreeTmpl::GetMenuItem(int id) const {
  // Searched in the order early, main, late; the first menu holding the ID wins.
  if (OXNMenuItem* item = FEarlyMenu->GetMenuByID(id)) return item;
  if (OXNMenuItem* item = FMenu->GetMenuByID(id)) return item;
  return FLateMenu->GetMenuByID(id);
}

namespace {

// The standard IDs with fixed answers: whether the operation works on the children, whether the parent's
// workspace carries it out.
struct TFixedMenuAnswer {
  int MenuID;
  bool ChildrenRelated;
  bool HandledByParent;
};
// Checked before a level's own menus, so these IDs answer the same way for every level, even one
// that defines an item with the same ID.
constexpr TFixedMenuAnswer kFixedMenuAnswers[] = {
    {kMenuOpen, false, false},  {kMenuClose, false, false},        {kMenuProperties, false, false},
    {kMenuDelete, false, true}, {kMenuAdd, true, false},           {kMenuEdit, false, false},
    {kMenuPrint, false, false}, {kMenuPrintPreview, false, false},
};

const TFixedMenuAnswer* FixedMenuAnswer(int menuID) {
  for (const TFixedMenuAnswer& answer : kFixedMenuAnswers)
    if (answer.MenuID == menuID) return &answer;
  return nullptr;
}

}  // namespace

bool OXNTreeTmpl::IsChildrenRelatedMenuItem(int menuID) const {
  // kMenuAdd answers true here without looking at the level's menus.
  if (const TFixedMenuAnswer* answer = FixedMenuAnswer(menuID)) return answer->ChildrenRelated;
  const OXNMenuItem* item = GetMenuItem(menuID);
  // An ID that is neither fixed nor in any of the three menus throws.
  if (!item) throw OXNException("OXNTreeTmpl.IsChildrenRelatedMenuItem: menu item not found.");
  return item->ChildrenOperation();
}

bool OXNTreeTmpl::HandledByParent(int menuID) const {
  // kMenuDelete is the only fixed ID the parent carries out.
  if (const TFixedMenuAnswer* answer = FixedMenuAnswer(menuID)) return answer->HandledByParent;
  const OXNMenuItem* item = GetMenuItem(menuID);
  if (!item) throw OXNException("OXNTreeTmpl.HandledByParent: menu item not found.");
  return item->HandledByParent();
}

void OXNTreeTmpl::AddDetailToolSortField(std::string fieldName, std::string menuString) {
  FDetailToolSortFields.push_back(
      std::make_unique<OXNDetailViewToolbarSortField>(OXNDetailViewToolbarSortField{std::move(fieldName), std::move(menuString)}));
}

void OXNTreeTmpl::AddDetailToolReport(std::string reportName, std::string menuString, int menuImageIndex) {
  FDetailToolReports.push_back(std::make_unique<OXNDetailViewToolbarReport>(
      OXNDetailViewToolbarReport{std::move(reportName), std::move(menuString), menuImageIndex}));
}

void OXNTreeTmpl::AddDetailToolsTool(std::string toolName, std::string menuString, int menuImageIndex) {
  FDetailToolTools.push_back(std::make_unique<OXNDetailViewToolbarTool>(
      OXNDetailViewToolbarTool{std::move(toolName), std::move(menuString), menuImageIndex}));
}

namespace {

template <class T>
const T& DetailTool(const std::vector<std::unique_ptr<T>>& list, int index, const char* operation) {
  // Throws for an out-of-range index, as the collections do.
  if (index < 0 || index >= static_cast<int>(list.size())) RaiseIndexOutOfRange(operation);
  return *list[static_cast<size_t>(index)];
}

template <class T>
void CopyDetailTools(std::vector<std::unique_ptr<T>>& target, const std::vector<std::unique_ptr<T>>& source) {
  // Replaces the target's entries with copies; the lists share no objects.
  target.clear();
  for (const auto& entry : source) target.push_back(std::make_unique<T>(*entry));
}

}  // namespace

const OXNDetailViewToolbarSortField& OXNTreeTmpl::GetDetailToolSortField(int index) const {
  return DetailTool(FDetailToolSortFields, index, "OXNTreeTmpl.GetDetailToolSortField");
}

const OXNDetailViewToolbarReport& OXNTreeTmpl::GetDetailToolReport(int index) const {
  return DetailTool(FDetailToolReports, index, "OXNTreeTmpl.GetDetailToolReport");
}

const OXNDetailViewToolbarTool& OXNTreeTmpl::GetDetailToolsTool(int index) const {
  return DetailTool(FDetailToolTools, index, "OXNTreeTmpl.GetDetailToolsTool");
}

void OXNTreeTmpl::Assign(const OXNTreeTmpl& source) {
  if (&source == this) return;
  // Copies the plain values; the level keeps its own collection, which is set only at
  // construction.
  OXNTreeTmplValues::operator=(source);
  // The children are copied into this level's own collection, so the copies hang under this level.
  FChildren->Assign(*source.FChildren);
  FProperties->Assign(*source.FProperties);
  FEarlyMenu->Assign(*source.FEarlyMenu);
  FMenu->Assign(*source.FMenu);
  FLateMenu->Assign(*source.FLateMenu);
  FFilterDef->Assign(*source.FFilterDef);
  CopyDetailTools(FDetailToolSortFields, source.FDetailToolSortFields);
  CopyDetailTools(FDetailToolReports, source.FDetailToolReports);
  CopyDetailTools(FDetailToolTools, source.FDetailToolTools);
}

}  // namespace kv::explorer
