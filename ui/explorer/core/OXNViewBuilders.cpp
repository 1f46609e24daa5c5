// The explorer window's view builders: the levels, columns, menus and filters of the ready-made views.
#include "explorer/core/OXNViewBuilders.h"

#include "catalogue/FormReports.h"
#include "catalogue/ReportCategory.h"
#include "domain/Ewidencje.h"
#include "domain/Zadania.h"
#include "engine/OXNExcept.h"
#include "lists/ListSpaces.h"
#include "node/FormNode.h"
#include "nodesets/FilterDef.h"
#include "reports/model/ArchiveNodes.h"

namespace kv::explorer {

namespace {

// Short alignment names keep each column table below at one line per column.
constexpr TAlignment L = TAlignment::taLeftJustify, R = TAlignment::taRightJustify, C = TAlignment::taCenter;
constexpr uint8_t kFilterBooleanType = 4;  // the type registry's Boolean

constexpr int kFormImage = 83;
constexpr int kCategoryImage = 14;
constexpr int kNoteImage = 101;
constexpr int kArchiveImage = 20;
constexpr int kTaskImage = 100;
constexpr int kCopyIdentificationImage = 108;
constexpr int kNewPITWizardImage = 66;

// The category whose form lists show invoice columns (sales).
constexpr std::string_view kSalesCategory = "SM";

// One grid column, in the order OXNGridProperties::Add takes its arguments.
struct TColumnDef {
  const char* Name;
  const char* Caption;
  int Width;
  TAlignment Alignment;
};

// Each definition goes through properties.Add in list order, so the order of a table is the order
// in which its columns are added.
void AddColumns(OXNGridProperties& properties, std::initializer_list<TColumnDef> columns) {
  for (const TColumnDef& c : columns) properties.Add(c.Name, c.Caption, c.Width, c.Alignment);
}

// The columns of a form list of a category; DateWidth is the width of the creation and change columns.
void AddFormColumns(OXNGridProperties& properties, std::string_view startingCategory, int dateWidth) {
  AddColumns(properties, {{"Description", "Opis", 300, L},
                          {"Symbol", "Symbol", 100, L},
                          {"YearMonth", "Okres", 80, L},
                          {"CreationDateTime", "Utworzony", dateWidth, C},
                          {"ModificationDateTime", "Zmieniony", dateWidth, C},
                          {"PrintedDateTimeStr", "Wydrukowany", 120, C}});
  // Any category other than kSalesCategory gets the sent and confirmed columns and returns; the
  // sales category gets the invoice columns instead. With "SM" a list has 6 + 17 = 23 columns,
  // with any other category 6 + 2 = 8. An empty category counts as other.
  if (startingCategory != kSalesCategory) {
    AddColumns(properties, {{"SentDateTimeStr", "Wysłany", 120, C}, {"UPODateTimeStr", "Potwierdzony", 120, C}});
    return;
  }
  AddColumns(properties, {{"FakturaNumer", "Numer", 90, L},
                          {"FakturaKontrahent", "Kontrahent", 100, L},
                          {"FakturaKontrahentNIP", "NIP", 90, L},
                          {"FakturaDataWystawienia", "Data wystawienia", 90, L},
                          {"FakturaDataSprzedazy", "Data sprzedaży", 90, L},
                          {"FakturaSumaNetto", "Netto", 80, R},
                          {"FakturaSumaVAT", "VAT", 80, R},
                          {"FakturaSumaBrutto", "Brutto", 80, R},
                          {"FakturaWaluta", "Waluta", 60, L},
                          {"FakturaWartoscWPLN", "Brutto PLN", 80, R},
                          {"FakturaFormaPlatnosci", "Forma płatności", 80, L},
                          {"FakturaTerminZaplaty", "Termin zapłaty", 80, L},
                          {"FakturaZaplacone", "Zapłacone", 80, C},
                          {"FakturaZaplaconeKwota", "Zapłacona kwota", 80, R},
                          {"FakturaPozostajeDoZaplaty", "Do zapłaty", 80, R},
                          {"FakturaDataZaplaty", "Data zapłaty", 80, L},
                          {"FakturaZaplataUwagi", "Uwagi", 150, L}});
}

// The columns of the PIT lists (PrepareFormList).
void AddPITColumns(OXNGridProperties& properties) {
  // Unlike AddFormColumns there is no Symbol or month column but Year, every date column is 120
  // wide, and there is no invoice set.
  AddColumns(properties, {{"Description", "Opis", 300, L},
                          {"Year", "Rok", 60, L},
                          {"CreationDateTime", "Utworzony", 120, C},
                          {"ModificationDateTime", "Zmieniony", 120, C},
                          {"PrintedDateTimeStr", "Wydrukowany", 120, C},
                          {"SentDateTimeStr", "Wysłany", 120, C},
                          {"UPODateTimeStr", "Potwierdzony", 120, C}});
}

// The filter definition of the form lists: the time radio group, the document type when asked, the
// description.
void AddFormsFilterDef(TFilterDef& def, bool withDocumentType) {
  TFilterDefItem& time = def.AddItem("OstatnieDokumenty", "Ostatnie dokumenty");
  time.SetIsRadioGroup(true);
  const struct {
    const char* ID;
    const char* Caption;
  } values[] = {{"BieżącyMiesiąc", "Bieżący miesiąc"},         {"BieżącyRok", "Bieżący rok"},
                {"OstatnieDwaMiesiące", "Ostatnie dwa miesiące"}, {"OstatnieTrzyMiesiące", "Ostatnie trzy miesiące"},
                {"OstatniePółRoku", "Ostatnie pół roku"},         {"OstatniRok", "Ostatni rok"}};
  // Only the first value, the current month, is created with true; the other five carry false.
  bool first = true;
  for (const auto& v : values) {
    time.AddValue(v.ID, v.Caption, Variant(first), kFilterBooleanType);
    first = false;
  }
  // The document type filter comes only from PopulateFormCategories, since SetPITList passes
  // false. The description filter is always last.
  if (withDocumentType) AddTextFilterItem(def, "TypDokumentu", "Typ dokumentu");
  AddTextFilterItem(def, "Description", "Opis dokumentu");
}

// A list of records: edit and delete, no children, grid lines across (and down when asked).
void SetRecordList(OXNTreeTmpl& list, bool vertGridLines) {
  // SetStandardMenus sets the whole set, so a record list offers only Edit and Delete;
  // PrepareFormList uses Include instead to keep a parent's flags.
  list.SetStandardMenus({TStandardMenu::mnuEdit, TStandardMenu::mnuDelete});
  list.SetIsLeaf(true);
  list.SetShowHorzGridLines(true);
  list.SetShowVertGridLines(vertGridLines);
}

// SetSeparatorBefore sets the item apart from the level's earlier Menu items, unless the item
// before it already closed with a separator.
void AddCopyIdentificationItem(OXNTreeTmpl& list) {
  list.Menu()
      .Add("Kopiuj dane identyfikacyjne", kMenuCopyIdentification, kCopyIdentificationImage, true, false, true)
      .SetSeparatorBefore(true);
}

// The single-node level of a section node, offering Add, served by WorkSpaceClass.
OXNTreeTmpl& AddSection(OXNTreeTemplates& target, std::string name, std::string rootNodeText, std::string dataPath,
                        const OXNClass& nodeClass, int rootNodeImageIndex, const TWorkSpaceClass* workSpaceClass) {
  // From the standard menus a section offers only Add; callers add its list below it.
  OXNTreeTmpl& section =
      target.Add(std::move(name), std::move(rootNodeText), std::move(dataPath), &nodeClass, 0, rootNodeImageIndex);
  section.SetStandardMenus({TStandardMenu::mnuAdd});
  section.SetWorkSpaceClass(workSpaceClass);
  return section;
}

// The top level of the form views: the section "Forms" + StartingCategory, filtered by its workspace.
OXNTreeTmpl& AddFormsSection(OXNTreeTemplates& target, std::string_view startingCategory, std::string rootNodeText,
                             std::string dataPath, int rootNodeImageIndex, const TWorkSpaceClass* workSpaceClass) {
  // The level name joins "Forms" with the category, so the starting category "SM" gives "FormsSM".
  OXNTreeTmpl& section = AddSection(target, "Forms" + std::string(startingCategory), std::move(rootNodeText),
                                    std::move(dataPath), TForms::StaticClass(), rootNodeImageIndex, workSpaceClass);
  section.SetFilterByWorkspace(true);
  return section;
}

// The PIT list of PrepareFormList and PrepareFormList2.
void SetPITList(OXNTreeTmpl& list) {
  // Shared by both PIT builders: PIT columns, vertical grid lines, PIT captions for Edit and
  // Delete, the copy item, and the filter menu without the document type.
  AddPITColumns(list.Properties());
  SetRecordList(list, true);
  list.SetStandardMenuEditCaption("Edytuj ten PIT");
  list.SetStandardMenuDeleteCaption("Usuń ten PIT");
  AddCopyIdentificationItem(list);
  list.SetShowFilterMenu(true);
  AddFormsFilterDef(list.FilterDef(), false);
}

// The list of notes, scans or texts below their section.
void AddRecordsList(OXNTreeTmpl& section, std::string name, const OXNClass& nodeClass, int imageIndex,
                    const char* titleCaption) {
  // The list hangs one level below the section with no caption or data path of its own;
  // "CreationDateTime" goes in the argument that AddTaskList calls indexDef.
  OXNTreeTmpl& list = section.Add(std::move(name), {}, {}, &nodeClass, 1, imageIndex, "CreationDateTime");
  AddColumns(list.Properties(), {{"Title", titleCaption, 300, L},
                                 {"CreationDateTime", "Utworzony", 100, C},
                                 {"ModificationDateTime", "Zmieniony", 100, C}});
  // Unlike the form lists, these lists show no vertical grid lines.
  SetRecordList(list, false);
}

// The "Task" list; the summary's lists also show each task's context.
OXNTreeTmpl& AddTaskList(OXNTreeTmpl& parent, const char* indexDef, bool withContext) {
  // withContext puts ContextString straight after Topic, because columns follow the order of the
  // AddColumns calls: 8 columns with it, 7 without.
  OXNTreeTmpl& list = parent.Add("Task", {}, {}, &TTask::StaticClass(), 1, kTaskImage, indexDef);
  OXNGridProperties& p = list.Properties();
  AddColumns(p, {{"Topic", "Temat", 300, L}});
  if (withContext) AddColumns(p, {{"ContextString", "Kontekst", 100, L}});
  AddColumns(p, {{"State", "Stan", 100, L},
                 {"Priority", "Priorytet", 100, L},
                 {"Completed", "Wykonano %", 80, R},
                 {"StartDate", "Początek", 100, C},
                 {"EndDate", "Koniec", 100, C},
                 {"CompletedDate", "Data wykonania", 100, C}});
  SetRecordList(list, false);
  return list;
}

// The filter sub-levels of the task views, in order.
struct TTaskFilter {
  const char* Name;
  const char* Field;
  int Image;
};
// The loops in PopulateTasksTree and PopulateSummaryTasksTree add one filter level per entry, in
// this order, and each passes true as the value to match.
constexpr TTaskFilter kTaskFilters[] = {{"Nierozpoczęte", "IsNotStarted", 105},
                                        {"W trakcie wykonywania", "IsStarted", 102},
                                        {"Wykonane", "IsCompleted", 103},
                                        {"Zaległe", "IsDelayed", 106},
                                        {"Anulowane", "IsCanceled", 104}};

// The fixed-caption level of one task filter, with its list kept to BoolFilterField = BoolVal.
OXNTreeTmpl& AddTaskFilterLevel(OXNTreeTemplates& target, std::string filterName, int filterImage,
                                std::string boolFilterField, bool boolVal, const char* indexDef, bool summary) {
  // Every filter level shares the name "Tasks", takes the filter name as its fixed caption and has
  // no node class.
  OXNTreeTmpl& level = target.Add("Tasks", std::move(filterName), {}, nullptr, -1, filterImage);
  level.SetShowInList(false);
  level.SetWorkSpacePassNearestDBNode(true);
  level.SetShowNumberOfNodesInTree(true);
  // Summary levels get the summary workspace class and no Add. The plain ones offer Add and set
  // WorkSpaceUseParentForNonDBOperation instead.
  if (summary) {
    level.SetWorkSpaceClass(&TWSTasksSummary::StaticSpaceClass());
  } else {
    level.SetStandardMenus({TStandardMenu::mnuAdd});
    level.SetWorkSpaceUseParentForNonDBOperation(true);
  }
  OXNTreeTmpl& list = AddTaskList(level, indexDef, summary);
  // For Wykonane the list is narrowed by the field IsCompleted with the value true.
  list.SetFastBooleanFilterField(std::move(boolFilterField));
  list.SetFastBooleanFilter(boolVal);
  return level;
}

}  // namespace

// One item with a single value under the same ID, holding an empty string of type kFilterTextType.
void AddTextFilterItem(TFilterDef& def, const char* id, const char* caption) {
  def.AddItem(id, caption).AddValue(id, caption, Variant(std::string()), kFilterTextType);
}

// An injected catalogue wins over the installed one from FormReports; with neither, the call
// throws.
const OXNFormReports& TOXNViewBuilder::Catalogue() const {
  if (FCatalogue) return *FCatalogue;
  if (const OXNFormReports* catalogue = FormReports()) return *catalogue;
  throw OXNException("TOXNViewBuilder.LoadCategories: the form catalogue is not installed.");
}

// The section and its flat list are added before LoadCategories reads the catalogue, so a missing
// catalogue throws with both already in the target. The returned template is the flat list, not
// the section.
OXNTreeTmpl& TOXNViewBuilder::PopulateFormCategories(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                                     std::string rootNodeText, std::string dataPath,
                                                     int rootNodeImageIndex, const TWorkSpaceClass* formWorkSpaceClass) {
  OXNTreeTmpl& section = AddFormsSection(Target(parentTemplate), startingCategory, std::move(rootNodeText),
                                         std::move(dataPath), rootNodeImageIndex, formWorkSpaceClass);
  OXNTreeTmpl& list = section.Add("Form", {}, {}, &OXNFormNode::StaticClass(), 1, kFormImage, "CreationDateTime");
  // The flat list's date columns are 120 wide; the per-category lists in LoadCategories use 100.
  AddFormColumns(list.Properties(), startingCategory, 120);
  SetRecordList(list, true);
  AddCopyIdentificationItem(list);
  list.SetShowFilterMenu(true);
  AddFormsFilterDef(list.FilterDef(), true);
  // LoadCategories looks startingCategory up in the catalogue. When it is not found, no category
  // levels are added and the section keeps only its flat list.
  LoadCategories(&section, nullptr, startingCategory);
  return list;
}

// Include keeps the parent's existing standard menus and adds Add, unlike SetStandardMenus
// elsewhere, which replaces them.
OXNTreeTmpl& TOXNViewBuilder::PrepareFormList(OXNTreeTmpl& parentTemplate) {
  TStandardMenus menus = parentTemplate.StandardMenus();
  menus.Include(TStandardMenu::mnuAdd);
  parentTemplate.SetStandardMenus(menus);
  parentTemplate.SetFilterByWorkspace(true);
  // "./Forms" is the one data path set on a list in these builders; every other list leaves its
  // path empty.
  OXNTreeTmpl& list =
      parentTemplate.Add("FormWlasciciel", {}, "./Forms", &OXNFormNode::StaticClass(), 1, kFormImage, "CreationDateTime");
  SetPITList(list);
  return list;
}

// There is no LoadCategories call here, so startingCategory only names the section and no category
// levels appear.
OXNTreeTmpl& TOXNViewBuilder::PrepareFormList2(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                               std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                               const TWorkSpaceClass* formWorkSpaceClass) {
  OXNTreeTmpl& section = AddFormsSection(Target(parentTemplate), startingCategory, std::move(rootNodeText),
                                         std::move(dataPath), rootNodeImageIndex, formWorkSpaceClass);
  // The wizard item goes into EarlyMenu, which BuildTreePopup lists before the standard Add, whose
  // caption is changed to the direct variant.
  section.EarlyMenu().Add("Nowy PIT z pomocą kreatora", kMenuNewPITWizard, kNewPITWizardImage, true, true, false);
  section.SetStandardMenuAddCaption("Nowy PIT bezpośrednio (bez kreatora)");
  OXNTreeTmpl& list = section.Add("Form", {}, {}, &OXNFormNode::StaticClass(), 1, kFormImage, "CreationDateTime");
  SetPITList(list);
  return list;
}

// The notes, scan and text builders return the section, while the form builders return the list.
OXNTreeTmpl& TOXNViewBuilder::PopulateNotesTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                                std::string dataPath, int rootNodeImageIndex,
                                                const TWorkSpaceClass* noteWorkSpaceClass) {
  OXNTreeTmpl& section = AddSection(Target(parentTemplate), "Notes", std::move(rootNodeText), std::move(dataPath),
                                    TNotes::StaticClass(), rootNodeImageIndex, noteWorkSpaceClass);
  AddRecordsList(section, "Note", TNote::StaticClass(), kNoteImage, "Temat");
  return section;
}

OXNTreeTmpl& TOXNViewBuilder::PopulateScanTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                               std::string dataPath, int rootNodeImageIndex,
                                               const TWorkSpaceClass* scanWorkSpaceClass) {
  OXNTreeTmpl& section = AddSection(Target(parentTemplate), "DocArch", std::move(rootNodeText), std::move(dataPath),
                                    OXNGraphicsNodes::StaticClass(), rootNodeImageIndex, scanWorkSpaceClass);
  AddRecordsList(section, "DocArchItem", OXNGraphicsNode::StaticClass(), kArchiveImage, "Tytuł");
  return section;
}

OXNTreeTmpl& TOXNViewBuilder::PopulateTextTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                               std::string dataPath, int rootNodeImageIndex,
                                               const TWorkSpaceClass* textWorkSpaceClass) {
  OXNTreeTmpl& section = AddSection(Target(parentTemplate), "Texts", std::move(rootNodeText), std::move(dataPath),
                                    OXNTextNodes::StaticClass(), rootNodeImageIndex, textWorkSpaceClass);
  AddRecordsList(section, "TextsItem", OXNTextNode::StaticClass(), kArchiveImage, "Tytuł");
  return section;
}

OXNTreeTmpl& TOXNViewBuilder::PopulateTasksTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText,
                                                std::string dataPath, int rootNodeImageIndex,
                                                const TWorkSpaceClass* taskWorkSpaceClass) {
  OXNTreeTmpl& section = AddSection(Target(parentTemplate), "Tasks", std::move(rootNodeText), std::move(dataPath),
                                    TTasks::StaticClass(), rootNodeImageIndex, taskWorkSpaceClass);
  // The unfiltered list uses StartDate as its index definition; the filter levels below it use
  // CreationDateTime through LoadTasksFilterTree.
  AddTaskList(section, "StartDate", false);
  for (const TTaskFilter& f : kTaskFilters) LoadTasksFilterTree(&section, f.Name, f.Image, f.Field, true);
  return section;
}

// The summary has no data path and no node class, and its standard menus are not set here. Its
// filter levels use StartDate and add the context column.
OXNTreeTmpl& TOXNViewBuilder::PopulateSummaryTasksTree(OXNTreeTmpl* parentTemplate, int rootNodeImageIndex) {
  OXNTreeTmpl& summary =
      Target(parentTemplate).Add("TasksSummary", "Wszystkie zadania", {}, nullptr, -1, rootNodeImageIndex);
  summary.SetWorkSpaceClass(&TWSTasksSummary::StaticSpaceClass());
  AddTaskList(summary, "StartDate", true);
  for (const TTaskFilter& f : kTaskFilters) LoadSummaryTasksFilterTree(&summary, f.Name, f.Image, f.Field, true);
  return summary;
}

OXNTreeTmpl& TOXNViewBuilder::LoadTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName,
                                                  int filterImage, std::string boolFilterField, bool boolVal) {
  return AddTaskFilterLevel(Target(parentTemplate), std::move(filterName), filterImage, std::move(boolFilterField),
                            boolVal, "CreationDateTime", false);
}

OXNTreeTmpl& TOXNViewBuilder::LoadSummaryTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName,
                                                         int filterImage, std::string boolFilterField, bool boolVal) {
  return AddTaskFilterLevel(Target(parentTemplate), std::move(filterName), filterImage, std::move(boolFilterField),
                            boolVal, "StartDate", true);
}

// The category is parentCategory, else the catalogue's root, and a non-empty startingCategory
// replaces either. A failed look-up returns with nothing added.
void TOXNViewBuilder::LoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                                     std::string_view startingCategory) {
  const OXNFormReports& catalogue = Catalogue();
  TReportCategory* category = parentCategory ? parentCategory : &catalogue.RootCategory();
  if (!startingCategory.empty()) category = catalogue.GetCategory(startingCategory);
  if (!category) return;
  // The name comes from the category's top ancestor, not from the child, so every level built
  // below one top category shares it.
  const std::string levelName = "Forms" + category->TopParent()->Name();
  for (int i = 0; i < category->ChildCount(); ++i) {
    TReportCategory& child = *category->GetChild(i);
    OXNTreeTmpl& level = Target(parentTemplate).Add(levelName, child.Description(), {}, nullptr, -1, kCategoryImage);
    // Each child gets its own level, captioned with its Description and offering Add, and a form
    // list below it.
    level.SetStandardMenus({TStandardMenu::mnuAdd});
    level.SetShowInList(false);
    level.SetWorkSpaceUseParentForNonDBOperation(true);
    level.SetWorkSpacePassNearestDBNode(true);
    level.SetFilterByWorkspace(true);

    OXNTreeTmpl& list = level.Add("Form", {}, {}, &OXNFormNode::StaticClass(), 1, kFormImage, "CreationDateTime");
    AddFormColumns(list.Properties(), startingCategory, 100);
    SetRecordList(list, true);
    list.SetShowFilterMenu(true);
    // This list sets SetUseParentsFilterDef instead of getting its own AddFormsFilterDef. Its
    // Category filter is set not to match from the beginning and to ignore case.
    list.SetUseParentsFilterDef(true);
    list.SetFastStringFilterField("Category");
    list.SetFastStringFilter(child.Name());
    list.SetFastStringFilterFromBeginning(false);
    list.SetFastStringFilterCaseInsensitive(true);

    // The recursion is depth first: a child's own children are built beneath its level before the
    // next sibling. The empty starting category makes the next call start from the child itself
    // and gives its lists the non-sales columns. A child with no children ends the recursion.
    LoadCategories(&level, &child, {});
  }
}

}  // namespace kv::explorer
