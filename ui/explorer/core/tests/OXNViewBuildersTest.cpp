// The explorer's view builders: each builder's level tree written out as text (names, classes, levels,
// texts, images, indexes, menus, flags, columns, filters) and compared with the expected tree.
#include "explorer/core/OXNViewBuilders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/FormReports.h"
#include "catalogue/ReportCategory.h"
#include "engine/OXNExcept.h"
#include "lists/ListSpaces.h"
#include "nodesets/FilterDef.h"
#include "nodesets/WorkSpaceHost.h"

namespace kv::explorer {
namespace {

// Anything neither left nor right justified prints as 'C', so a centred column 120 wide dumps as
// "C120" and a left one 300 wide as "L300".
char AlignmentLetter(TAlignment a) {
  return a == TAlignment::taLeftJustify ? 'L' : a == TAlignment::taRightJustify ? 'R' : 'C';
}

// Gives the menus a set contains as a comma-separated list in the order of kNames, with no leading
// comma; {edit, delete} gives "edit,delete" and an empty set gives "".
std::string MenusText(const TStandardMenus& menus) {
  static const char* const kNames[] = {"open", "add", "edit", "delete", "properties", "print", "preview", "select"};
  std::string text;
  // Value m is named kNames[m], so the bound 8 must match the eight names and the list follows
  // enum order, not the order the menus were set.
  for (int m = 0; m < 8; ++m)
    if (menus.Contains(static_cast<TStandardMenu>(m))) text += std::string(text.empty() ? "" : ",") + kNames[m];
  return text;
}

// One line per menu item, two spaces deeper than its level, tagged with Which ("early", "menu" or
// "late"), then ID, quoted caption and image, and each flag only when it is set, as in the
// expected kCopyIdentification line.
void DumpMenu(std::ostream& out, const std::string& indent, const char* which, const OXNMenuItems& menu) {
  for (int i = 0; i < menu.Count(); ++i) {
    const OXNMenuItem& m = menu.GetMenu(i);
    out << indent << "  " << which << " " << m.MenuID() << " \"" << m.Caption() << "\" img=" << m.ImageIndex()
        << (m.ShowInList() ? " list" : "") << (m.ChildrenOperation() ? " children" : "")
        << (m.HandledByParent() ? " byparent" : "") << (m.SeparatorBefore() ? " sepbefore" : "")
        << (m.SeparatorAfter() ? " sepafter" : "") << "\n";
  }
}

// One line per filter item: its ID, quoted caption and " radio" for a radio group, then every
// value as ID, caption, "t" with the value type as an integer, "=" and the default as text, each
// ended by ";", e.g. "t4=True;".
void DumpFilterDef(std::ostream& out, const std::string& indent, const TFilterDef& def) {
  for (int i = 0; i < def.Count(); ++i) {
    const TFilterDefItem& item = def.GetItem(i);
    out << indent << "  filter " << item.ID() << " \"" << item.Caption() << "\"" << (item.IsRadioGroup() ? " radio" : "")
        << ":";
    for (int v = 0; v < item.Count(); ++v) {
      const TFilterDefItemValue& value = item.GetValue(v);
      out << " " << value.ID() << " \"" << value.Caption() << "\" t" << int(value.ValType()) << "="
          << value.DefaultValue().AsString() << ";";
    }
    out << "\n";
  }
}

// One line per level with what differs from a fresh level, then its columns, menus and filter items, then
// its children indented.
void Dump(std::ostream& out, const OXNTreeTemplates& levels, const std::string& indent = {}) {
  // Levels are written in their collection order; the recursion at the end puts each level's
  // children right after its own lines, two spaces deeper.
  for (int i = 0; i < levels.Count(); ++i) {
    const OXNTreeTmpl& t = levels.Items(i);
    out << indent << t.Name();
    if (!t.NodeClassName().empty()) out << " [" << t.NodeClassName() << "]";
    // A database level that is one node prints " node", a database list prints " list" with its
    // Levels() count (e.g. " list1"), and any other level prints " caption".
    out << (t.IsDBNode() ? (t.OneNode() ? " node" : " list" + std::to_string(t.Levels())) : " caption");
    if (!t.NodeText().empty()) out << " \"" << t.NodeText() << "\"";
    if (!t.DataPath().empty()) out << " path=" << t.DataPath();
    // The image is always written, even 0, as in "Root node img=0"; the optional parts around it
    // appear only when non-empty.
    out << " img=" << t.ImageIndex();
    if (!t.IndexDef().empty()) out << " index=" << t.IndexDef();
    if (!t.StandardMenus().Empty()) out << " menus=" << MenusText(t.StandardMenus());
    // The three captions are printed only when they differ from "Dodaj", "Edytuj" and "Usuń", so
    // only levels that rename them (the PIT lists) show add=, edit= or delete=.
    if (t.StandardMenuAddCaption() != "Dodaj") out << " add=\"" << t.StandardMenuAddCaption() << "\"";
    if (t.StandardMenuEditCaption() != "Edytuj") out << " edit=\"" << t.StandardMenuEditCaption() << "\"";
    if (t.StandardMenuDeleteCaption() != "Usuń") out << " delete=\"" << t.StandardMenuDeleteCaption() << "\"";
    if (t.WorkSpaceClass()) out << " ws=" << t.WorkSpaceClass()->Name;
    // Flags print in this fixed order and only when true; "notinlist" is the negation of
    // ShowInList, so a level shown in the list prints nothing for it.
    const std::pair<bool, const char*> flags[] = {
        {t.IsLeaf(), "leaf"},
        {t.ShowVertGridLines(), "vlines"},
        {t.ShowHorzGridLines(), "hlines"},
        {!t.ShowInList(), "notinlist"},
        {t.ShowNumberOfNodesInTree(), "count"},
        {t.ShowFilterMenu(), "filtermenu"},
        {t.UseParentsFilterDef(), "parentsfilter"},
        {t.FilterByWorkspace(), "wsfilter"},
        {t.WorkSpaceUseParentForNonDBOperation(), "parentnondb"},
        {t.WorkSpacePassNearestDBNode(), "nearestdb"},
        {t.DiscardIfDBNodeNotFound(), "discard"},
    };
    for (const auto& [on, name] : flags)
      if (on) out << " " << name;
    // Written only when a field is set, e.g. "fast Category~SMF anywhere nocase" for a category
    // level.
    if (!t.FastStringFilterField().empty())
      out << " fast " << t.FastStringFilterField() << "~" << t.FastStringFilter()
          << (t.FastStringFilterFromBeginning() ? " frombeginning" : " anywhere")
          << (t.FastStringFilterCaseInsensitive() ? " nocase" : " case");
    if (!t.FastBooleanFilterField().empty())
      out << " bool " << t.FastBooleanFilterField() << "=" << (t.FastBooleanFilter() ? "True" : "False");
    out << "\n";
    // A columns line appears only when the level has properties; the first column is preceded by a
    // space and later ones by " | ", and a MinWidth of -1 is left out.
    if (t.Properties().Count() > 0) {
      out << indent << "  cols";
      for (int c = 0; c < t.Properties().Count(); ++c) {
        const OXNGridProperty& p = t.Properties().Items(c);
        out << (c ? " | " : " ") << p.Name() << " " << p.Caption() << " " << AlignmentLetter(p.Alignment()) << p.Width();
        if (p.MinWidth() != -1) out << " min" << p.MinWidth();
        if (p.CustomDraw()) out << " customdraw";
      }
      out << "\n";
    }
    // Early menu, menu, late menu, filter items and then children: the expected strings are built
    // in exactly this order.
    DumpMenu(out, indent, "early", t.EarlyMenu());
    DumpMenu(out, indent, "menu", t.Menu());
    DumpMenu(out, indent, "late", t.LateMenu());
    DumpFilterDef(out, indent, t.FilterDef());
    Dump(out, t.Children(), indent + "  ");
  }
}

// Renders the whole tree, top levels unindented, into one string for comparison.
std::string Dump(const OXNTreeTemplates& levels) {
  std::ostringstream out;
  Dump(out, levels);
  return out.str();
}

// ---- the expected pieces -------------------------------------------------------------------------------------

std::string FormColumns(int dateWidth, bool sales) {
  // DateWidth is the width of the creation and modification columns: 120 on a section's own list,
  // 100 on category lists.
  const std::string w = std::to_string(dateWidth);
  std::string cols = "  cols Description Opis L300 | Symbol Symbol L100 | YearMonth Okres L80 | CreationDateTime Utworzony C" +
                     w + " | ModificationDateTime Zmieniony C" + w + " | PrintedDateTimeStr Wydrukowany C120";
  // Non-sales lists end with the sent and confirmed columns; sales lists drop those two and end
  // with the invoice columns instead.
  if (!sales) return cols + " | SentDateTimeStr Wysłany C120 | UPODateTimeStr Potwierdzony C120\n";
  return cols +
         " | FakturaNumer Numer L90 | FakturaKontrahent Kontrahent L100 | FakturaKontrahentNIP NIP L90"
         " | FakturaDataWystawienia Data wystawienia L90 | FakturaDataSprzedazy Data sprzedaży L90"
         " | FakturaSumaNetto Netto R80 | FakturaSumaVAT VAT R80 | FakturaSumaBrutto Brutto R80"
         " | FakturaWaluta Waluta L60 | FakturaWartoscWPLN Brutto PLN R80"
         " | FakturaFormaPlatnosci Forma płatności L80 | FakturaTerminZaplaty Termin zapłaty L80"
         " | FakturaZaplacone Zapłacone C80 | FakturaZaplaconeKwota Zapłacona kwota R80"
         " | FakturaPozostajeDoZaplaty Do zapłaty R80 | FakturaDataZaplaty Data zapłaty L80"
         " | FakturaZaplataUwagi Uwagi L150\n";
}

// PIT lists have Year in place of Symbol and YearMonth, and every date column fixed at 120.
const std::string kPITColumns =
    "  cols Description Opis L300 | Year Rok L60 | CreationDateTime Utworzony C120 | ModificationDateTime Zmieniony C120"
    " | PrintedDateTimeStr Wydrukowany C120 | SentDateTimeStr Wysłany C120 | UPODateTimeStr Potwierdzony C120\n";

// The menu item every form list is expected to carry, shown in the list and handled by the parent.
const std::string kCopyIdentification =
    "  menu 2003 \"Kopiuj dane identyfikacyjne\" img=108 list byparent sepbefore\n";

// A radio group of six periods with only the first on by default, then the description filter;
// WithDocumentType inserts the document-type item between them, and the PIT lists pass false.
std::string FormsFilter(bool withDocumentType) {
  return std::string("  filter OstatnieDokumenty \"Ostatnie dokumenty\" radio:"
                     " BieżącyMiesiąc \"Bieżący miesiąc\" t4=True; BieżącyRok \"Bieżący rok\" t4=False;"
                     " OstatnieDwaMiesiące \"Ostatnie dwa miesiące\" t4=False;"
                     " OstatnieTrzyMiesiące \"Ostatnie trzy miesiące\" t4=False;"
                     " OstatniePółRoku \"Ostatnie pół roku\" t4=False; OstatniRok \"Ostatni rok\" t4=False;\n") +
         (withDocumentType ? "  filter TypDokumentu \"Typ dokumentu\": TypDokumentu \"Typ dokumentu\" t20=;\n" : "") +
         "  filter Description \"Opis dokumentu\": Description \"Opis dokumentu\" t20=;\n";
}

// Indents every line of Text by Indent.
std::string Indented(const std::string& indent, const std::string& text) {
  // Each line read by getline loses its newline and gets one back, so a text without a final
  // newline gains one and an empty text stays empty.
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out += indent + line + "\n";
  return out;
}

// Index picks the list's sort index, WithContext adds the context column after Topic, and Tail
// lands after the flags on the level's own line, before its columns.
std::string TaskList(const char* index, bool withContext, const std::string& tail = {}) {
  return std::string("Task [TTask] list1 img=100 index=") + index + " menus=edit,delete leaf hlines" + tail +
         "\n  cols Topic Temat L300" + (withContext ? " | ContextString Kontekst L100" : "") +
         " | State Stan L100 | Priority Priorytet L100 | Completed Wykonano % R80 | StartDate Początek C100"
         " | EndDate Koniec C100 | CompletedDate Data wykonania C100\n";
}

// Five caption levels, each over a copy of the task list restricted by a boolean field set to
// True.
std::string TaskFilters(bool summary) {
  const struct {
    const char* name;
    const char* field;
    int image;
  } filters[] = {{"Nierozpoczęte", "IsNotStarted", 105},
                 {"W trakcie wykonywania", "IsStarted", 102},
                 {"Wykonane", "IsCompleted", 103},
                 {"Zaległe", "IsDelayed", 106},
                 {"Anulowane", "IsCanceled", 104}};
  std::string out;
  for (const auto& f : filters) {
    // The summary variant takes the summary workspace and no add menu; the plain one gets the add
    // menu and uses the parent for non-database operations.
    out += std::string("Tasks caption \"") + f.name + "\" img=" + std::to_string(f.image) +
           (summary ? " ws=TWSTasksSummary notinlist count nearestdb\n" : " menus=add notinlist count parentnondb nearestdb\n");
    // The nested list is two spaces under its caption; summary lists are indexed by StartDate and
    // show the context column, plain ones use CreationDateTime.
    out += Indented("  ", TaskList(summary ? "StartDate" : "CreationDateTime", summary,
                                   std::string(" bool ") + f.field + "=True"));
  }
  return out;
}

// ---- fixtures ----------------------------------------------------------------------------------------------

const TWorkSpaceClass kFormsSpace{"TWSFormsTest", true, nullptr};
// Workspace classes whose Name shows up as "ws=" in the dumps.
const TWorkSpaceClass kOtherSpace{"TWSOtherTest", true, nullptr};

// A catalogue whose root has "SM" (sales) with "SMF" (invoices, with the deeper "SMFK") and "SMP" (receipts,
// no children), and "PIT" with "PITR".
class ViewBuilders : public ::testing::Test {
 protected:
  // Each AddChild returns the added category, which lets SMFK be chained under SMF and PITR under
  // PIT.
  ViewBuilders() {
    TReportCategory& sm = FCatalogue.RootCategory().AddChild(std::make_unique<TReportCategory>("SM", "Sprzedaż"));
    sm.AddChild(std::make_unique<TReportCategory>("SMF", "Faktury"))
        .AddChild(std::make_unique<TReportCategory>("SMFK", "Korekty"));
    sm.AddChild(std::make_unique<TReportCategory>("SMP", "Paragony"));
    FCatalogue.RootCategory()
        .AddChild(std::make_unique<TReportCategory>("PIT", "Zeznania"))
        .AddChild(std::make_unique<TReportCategory>("PITR", "Roczne"));
  }

  OXNFormReports FCatalogue;
  OXNTreeTemplates FTemplates;
  // Members are initialised in declaration order, so the builder is constructed after the
  // catalogue and the templates it writes into.
  TOXNViewBuilder FBuilder{FTemplates, &FCatalogue};
};

// The category level of LoadCategories for a child described Text, with its list (Sales: invoice columns).
std::string CategoryLevel(const std::string& levelName, const std::string& text, const std::string& categoryName,
                          bool sales) {
  // A caption level named after the section with the category's text, over a form list that finds
  // its forms by a case-insensitive match anywhere in Category, with date columns 100 wide.
  return levelName + " caption \"" + text + "\" img=14 menus=add notinlist wsfilter parentnondb nearestdb\n" +
         "  Form [OXNFormNode] list1 img=83 index=CreationDateTime menus=edit,delete leaf vlines hlines filtermenu"
         " parentsfilter fast Category~" + categoryName + " anywhere nocase\n" +
         Indented("  ", FormColumns(100, sales));
}

TEST_F(ViewBuilders, FormCategoriesOfSalesGiveInvoiceColumnsToTheListAndTheDirectChildren) {
  // The returned level is the form list, whose parent is the section level added at the top.
  OXNTreeTmpl& form = FBuilder.PopulateFormCategories(nullptr, "SM", "Sprzedaż", "Forms", 5, &kFormsSpace);
  EXPECT_EQ(form.Name(), "Form");
  EXPECT_EQ(form.ParentLevel(), &FTemplates.Items(0));
  // SMF and SMP, the direct children of SM, get sales columns; SMFK, nested under SMF and so
  // indented four spaces, gets the non-sales ones.
  const std::string expected =
      "FormsSM [TForms] node \"Sprzedaż\" path=Forms img=5 menus=add ws=TWSFormsTest wsfilter\n"
      "  Form [OXNFormNode] list1 img=83 index=CreationDateTime menus=edit,delete leaf vlines hlines filtermenu\n" +
      Indented("  ", FormColumns(120, true) + kCopyIdentification + FormsFilter(true)) +
      Indented("  ", CategoryLevel("FormsSM", "Faktury", "SMF", true)) +
      Indented("    ", CategoryLevel("FormsSM", "Korekty", "SMFK", false)) +
      Indented("  ", CategoryLevel("FormsSM", "Paragony", "SMP", true));
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST_F(ViewBuilders, FormCategoriesOfAnotherCategoryGiveSentAndReceiptColumnsUnderTheParent) {
  // With a parent given, the section is added under it and keeps the relative data path "./Forms".
  OXNTreeTmpl& client = FTemplates.Add("Klient", "Klient", "Klienci", nullptr, 0, 1);
  FBuilder.PopulateFormCategories(&client, "PIT", "Zeznania", "./Forms", 6, nullptr);
  const std::string expected =
      "Klient node \"Klient\" path=Klienci img=1\n"
      "  FormsPIT [TForms] node \"Zeznania\" path=./Forms img=6 menus=add wsfilter\n"
      "    Form [OXNFormNode] list1 img=83 index=CreationDateTime menus=edit,delete leaf vlines hlines filtermenu\n" +
      Indented("    ", FormColumns(120, false) + kCopyIdentification + FormsFilter(true)) +
      Indented("    ", CategoryLevel("FormsPIT", "Roczne", "PITR", false));
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST_F(ViewBuilders, LoadCategoriesAddsNothingForACategoryWithoutChildrenOrAnUnknownOne) {
  // SMP has no child categories, and "XX" names no category: neither call may add a level.
  TReportCategory* receipts = FCatalogue.GetCategory("SMP");
  ASSERT_NE(receipts, nullptr);
  FBuilder.LoadCategories(nullptr, receipts, {});
  FBuilder.LoadCategories(nullptr, nullptr, "XX");
  EXPECT_EQ(FTemplates.Count(), 0);
  // From the catalogue's root when given no category: its own two children come first.
  FBuilder.LoadCategories(nullptr, nullptr, {});
  // Items 0 and 2 are checked: the first carries "Wcześniejsze wersje" and the third is
  // "FormsROOT", whose second child level holds the "Faktury" category.
  ASSERT_EQ(FTemplates.Count(), 4);
  EXPECT_EQ(FTemplates.Items(0).NodeText(), "Wcześniejsze wersje");
  EXPECT_EQ(FTemplates.Items(2).Name(), "FormsROOT");
  EXPECT_EQ(FTemplates.Items(2).Children().Items(1).Name(), "FormsSM");
  EXPECT_EQ(FTemplates.Items(2).Children().Items(1).NodeText(), "Faktury");
}

TEST_F(ViewBuilders, ADescendantDecidesHowCategoriesBecomeLevels) {
  struct TFlatBuilder : TOXNViewBuilder {
    using TOXNViewBuilder::TOXNViewBuilder;
    // PopulateFormCategories reaches this override, so the section ends with its form list plus
    // the one level named "Only" and the starting category, "OnlySM".
    void LoadCategories(OXNTreeTmpl* parentTemplate, TReportCategory*, std::string_view startingCategory) override {
      Target(parentTemplate).Add("Only" + std::string(startingCategory), {}, {}, nullptr, -1, 0);
    }
  } builder(FTemplates, &FCatalogue);
  builder.PopulateFormCategories(nullptr, "SM", "Sprzedaż", "Forms", 5, nullptr);
  const OXNTreeTemplates& levels = FTemplates.Items(0).Children();
  // Two children: the form list first, the override's level second.
  ASSERT_EQ(levels.Count(), 2);
  EXPECT_EQ(levels.Items(1).Name(), "OnlySM");
}

TEST_F(ViewBuilders, PITListsCarryTheWizardAndTheOwnersForms) {
  // The PIT section gets an early wizard menu item and its own add caption on top of the usual
  // form list.
  OXNTreeTmpl& form = FBuilder.PrepareFormList2(nullptr, "PIT", "Zeznania PIT", "Forms", 7, &kFormsSpace);
  OXNTreeTmpl& owner = FTemplates.Add("Udzialowiec", {}, {}, nullptr, 1, 9);
  owner.SetStandardMenus({TStandardMenu::mnuEdit});
  // Besides the "FormWlasciciel" list with path ./Forms, the owner level itself gains the add menu
  // and the workspace filter, as the expected "menus=add,edit wsfilter" shows.
  OXNTreeTmpl& ownerForms = FBuilder.PrepareFormList(owner);
  EXPECT_EQ(form.Name(), "Form");
  EXPECT_EQ(ownerForms.ParentLevel(), &owner);
  auto pitList = [](const std::string& name, const std::string& path) {
    return name + " [OXNFormNode] list1" + path +
           " img=83 index=CreationDateTime menus=edit,delete edit=\"Edytuj ten PIT\" delete=\"Usuń ten PIT\""
           " leaf vlines hlines filtermenu\n" +
           kPITColumns + kCopyIdentification + FormsFilter(false);
  };
  const std::string expected =
      "FormsPIT [TForms] node \"Zeznania PIT\" path=Forms img=7 menus=add"
      " add=\"Nowy PIT bezpośrednio (bez kreatora)\" ws=TWSFormsTest wsfilter\n"
      "  early 2001 \"Nowy PIT z pomocą kreatora\" img=66 list children\n" +
      Indented("  ", pitList("Form", "")) + "Udzialowiec list1 img=9 menus=add,edit wsfilter\n" +
      Indented("  ", pitList("FormWlasciciel", " path=./Forms"));
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST_F(ViewBuilders, NotesScansAndTextsAreASectionWithItsList) {
  OXNTreeTmpl& client = FTemplates.Add("Klient", {}, {}, nullptr, 1, 1);
  // The notes section goes under Klient, the scans and texts sections at the top; a null workspace
  // class prints no "ws=".
  FBuilder.PopulateNotesTree(&client, "Notatki", "./Notes", 11, &kOtherSpace);
  FBuilder.PopulateScanTree(nullptr, "Skany", "Archiwum", 12, nullptr);
  FBuilder.PopulateTextTree(nullptr, "Teksty", "Teksty", 13, &kOtherSpace);
  const std::string expected =
      "Klient list1 img=1\n"
      "  Notes [TNotes] node \"Notatki\" path=./Notes img=11 menus=add ws=TWSOtherTest\n"
      "    Note [TNote] list1 img=101 index=CreationDateTime menus=edit,delete leaf hlines\n"
      "      cols Title Temat L300 | CreationDateTime Utworzony C100 | ModificationDateTime Zmieniony C100\n"
      "DocArch [OXNGraphicsNodes] node \"Skany\" path=Archiwum img=12 menus=add\n"
      "  DocArchItem [OXNGraphicsNode] list1 img=20 index=CreationDateTime menus=edit,delete leaf hlines\n"
      "    cols Title Tytuł L300 | CreationDateTime Utworzony C100 | ModificationDateTime Zmieniony C100\n"
      "Texts [OXNTextNodes] node \"Teksty\" path=Teksty img=13 menus=add ws=TWSOtherTest\n"
      "  TextsItem [OXNTextNode] list1 img=20 index=CreationDateTime menus=edit,delete leaf hlines\n"
      "    cols Title Tytuł L300 | CreationDateTime Utworzony C100 | ModificationDateTime Zmieniony C100\n";
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST_F(ViewBuilders, TasksHaveTheirListAndFiveFilterLevels) {
  OXNTreeTmpl& tasks = FBuilder.PopulateTasksTree(nullptr, "Zadania", "Tasks", 99, &kOtherSpace);
  // Six children: the task list indexed by StartDate and the five filter captions.
  EXPECT_EQ(tasks.Children().Count(), 6);
  const std::string expected = "Tasks [TTasks] node \"Zadania\" path=Tasks img=99 menus=add ws=TWSOtherTest\n" +
                               Indented("  ", TaskList("StartDate", false) + TaskFilters(false));
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST_F(ViewBuilders, TheTaskSummaryListsEveryTaskWithItsContext) {
  OXNTreeTmpl& root = FTemplates.Add("Root", {}, {}, nullptr, 0, 0);
  OXNTreeTmpl& summary = FBuilder.PopulateSummaryTasksTree(&root, 98);
  // PopulateSummaryTasksTree sets the summary workspace class on its own, since none is passed in.
  EXPECT_EQ(summary.WorkSpaceClass(), &TWSTasksSummary::StaticSpaceClass());
  const std::string expected = "Root node img=0\n"
                               "  TasksSummary caption \"Wszystkie zadania\" img=98 ws=TWSTasksSummary\n" +
                               Indented("    ", TaskList("StartDate", true) + TaskFilters(true));
  EXPECT_EQ(Dump(FTemplates), expected);
}

TEST(ViewBuilder, WithoutACatalogueLoadingCategoriesRaises) {
  OXNTreeTemplates templates;
  // Built with only the templates, so it has no catalogue to read categories from.
  TOXNViewBuilder builder(templates);
  // The call throws OXNException and the check after it shows no level was added.
  EXPECT_THROW(builder.LoadCategories(nullptr, nullptr, "SM"), OXNException);
  EXPECT_EQ(templates.Count(), 0);
}

}  // namespace
}  // namespace kv::explorer
