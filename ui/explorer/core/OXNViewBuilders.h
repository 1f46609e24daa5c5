// The explorer window's view builders (TOXNViewBuilder): ready-made levels added to a view's templates
// (OXNControls.h): stored form documents by form category or as a plain list with the PIT wizard item,
// notes, archived scans, texts, and tasks with their five filter sub-levels. The explorer window and the
// main window's tree compose their views from them; they only declare levels, nothing is loaded until
// the tree view gets its database. A descendant may change how categories become levels (LoadCategories).
// Qt-free; GUI thread.
#pragma once

#include <string>
#include <string_view>

#include "explorer/core/OXNControls.h"

namespace kv {

class OXNFormReports;
class TFilterDef;
class TReportCategory;

namespace explorer {

class TOXNViewBuilder {
 public:
  // Templates: the view's top levels, where a builder given no parent level adds. Catalogue: the form
  // catalogue whose categories LoadCategories reads; nullptr: the program's (FormReports()) at the call.
  explicit TOXNViewBuilder(OXNTreeTemplates& templates, const OXNFormReports* catalogue = nullptr)
      : FTemplates(templates), FCatalogue(catalogue) {}
  virtual ~TOXNViewBuilder() = default;
  TOXNViewBuilder(const TOXNViewBuilder&) = delete;
  TOXNViewBuilder& operator=(const TOXNViewBuilder&) = delete;

  OXNTreeTemplates& Templates() const { return FTemplates; }

  // Under ParentTemplate (or at the top when nullptr): the single-node level "Forms" + StartingCategory
  // (TForms) with its "Form" list and a level per child category of StartingCategory (LoadCategories).
  // Returns the "Form" list level.
  OXNTreeTmpl& PopulateFormCategories(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                      std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                      const TWorkSpaceClass* formWorkSpaceClass);
  // Offers Add on ParentTemplate and has its workspace filter, and adds below it the list "FormWlasciciel"
  // of the forms at "./Forms". Returns the new level.
  OXNTreeTmpl& PrepareFormList(OXNTreeTmpl& parentTemplate);
  // The single-node level "Forms" + StartingCategory with the PIT wizard item, and below it the "Form" list
  // of PrepareFormList; no categories. Returns the "Form" level.
  OXNTreeTmpl& PrepareFormList2(OXNTreeTmpl* parentTemplate, std::string_view startingCategory,
                                std::string rootNodeText, std::string dataPath, int rootNodeImageIndex,
                                const TWorkSpaceClass* formWorkSpaceClass);
  // A single-node section ("Notes", "DocArch", "Texts") with its list ("Note", "DocArchItem", "TextsItem").
  // Each returns the section's level.
  OXNTreeTmpl& PopulateNotesTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText, std::string dataPath,
                                 int rootNodeImageIndex, const TWorkSpaceClass* noteWorkSpaceClass);
  OXNTreeTmpl& PopulateScanTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText, std::string dataPath,
                                int rootNodeImageIndex, const TWorkSpaceClass* scanWorkSpaceClass);
  OXNTreeTmpl& PopulateTextTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText, std::string dataPath,
                                int rootNodeImageIndex, const TWorkSpaceClass* textWorkSpaceClass);
  // The section "Tasks" with its "Task" list and the five filter sub-levels (LoadTasksFilterTree).
  OXNTreeTmpl& PopulateTasksTree(OXNTreeTmpl* parentTemplate, std::string rootNodeText, std::string dataPath,
                                 int rootNodeImageIndex, const TWorkSpaceClass* taskWorkSpaceClass);
  // The fixed-caption level "TasksSummary" ("Wszystkie zadania", workspace TWSTasksSummary) with the list
  // of every task and the five filter sub-levels (LoadSummaryTasksFilterTree).
  OXNTreeTmpl& PopulateSummaryTasksTree(OXNTreeTmpl* parentTemplate, int rootNodeImageIndex);
  // A fixed-caption level "Tasks" captioned FilterName with a "Task" list kept to the tasks whose Boolean
  // BoolFilterField is BoolVal. Each returns the fixed-caption level.
  OXNTreeTmpl& LoadTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName, int filterImage,
                                   std::string boolFilterField, bool boolVal);
  OXNTreeTmpl& LoadSummaryTasksFilterTree(OXNTreeTmpl* parentTemplate, std::string filterName, int filterImage,
                                          std::string boolFilterField, bool boolVal);

  // For each child category of the parent category, in order: a fixed-caption level with the child's
  // description and below it a "Form" list kept to the child's forms, then the child's own children below
  // that level. The parent category is ParentCategory, else the catalogue's root; the category named
  // StartingCategory when one is given (nothing is added when the catalogue has no such category). The
  // lists take the invoice columns when StartingCategory is "SM".
  virtual void LoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory* parentCategory,
                              std::string_view startingCategory);

 protected:
  // Where a builder adds: ParentTemplate's children, or the view's top levels.
  OXNTreeTemplates& Target(OXNTreeTmpl* parentTemplate) const {
    return parentTemplate ? parentTemplate->Children() : FTemplates;
  }
  // The catalogue LoadCategories reads; raises OXNException when none is installed.
  const OXNFormReports& Catalogue() const;

 private:
  OXNTreeTemplates& FTemplates;
  const OXNFormReports* FCatalogue;
};

// Adds to a level's filter definition the text item ID (its one value of the same ID and caption, empty): the
// filter popup offers it as a text box, and the list's workspace filters by it (lists/ListFilter.h).
void AddTextFilterItem(TFilterDef& def, const char* id, const char* caption);

}  // namespace explorer
}  // namespace kv
