// The workspaces of the domain's lists that the tree view shows: companies, tax and insurance offices,
// contractor firms, owners, employees, products, invoice contractors, tasks, mileage rates, vehicles and
// mileage logs, and the root workspace of a database, which makes the root sections. Most lists differ only
// in data (section, node set, node class, index, editor window, delete prompt, filter items): each is a
// TWSList with one TListSpaceDesc row, and its class adds what is its own (custom operations, printouts,
// look-ups). The tree view makes them by class name (FindListSpaceClass) and calls the public operations
// of TWorkSpace; the windows they open go through lists/ListServices.h. The form-document lists are in
// lists/FormSpaces.h. GUI thread only.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "lists/ListFilter.h"
#include "workspaces/WorkSpace.h"

namespace kv {

class OXNReport;
class OXNTextNode;
class TFakturyKontrahent;
class TFirma;
class TKlient;
class TPojazdPrzebiegi;
class TPracownik;
class TProdukt;
class TSamochodOsobowy;
class TStawkaPrzebiegu;
class TTask;
class TUdzialowiec;
class TUrzadSkarbowy;
class TZUS;

// What one list workspace is made of.
struct TListSpaceDesc {
  // A list of the whole database (DBBinded) shows the children of this root section, made when missing
  // with SectionClass; nullptr: the list shows the children of the node it is opened on.
  const char* SectionKey = nullptr;
  const OXNClass& (*SectionClass)() = nullptr;
  const char* NodeSetName = "";
  // The class of the listed nodes (descendants included); the tasks' lists ask GetNodeClass instead.
  const OXNClass& (*NodeClass)() = nullptr;
  // The field list of the set's one index, made its current index (the index's name too).
  const char* IndexFields = "";
  // Whether CanHandle takes descendants of NodeClass; OtherHandled is one more class it takes exactly.
  bool HandlesDescendants = false;
  const OXNClass& (*OtherHandled)() = nullptr;
  // The node editor window class of a new and of an existing node.
  const char* EditorClass = "";
  // The delete prompt: Prefix, the fields' texts joined by one blank, Suffix.
  const char* PromptPrefix = "";
  std::vector<const char*> PromptFields;
  const char* PromptSuffix = "";
  // The filter definition's items in their order.
  std::span<const TListFilterItem> FilterItems;
};

// A list workspace: one node set (the list) with its index; new nodes through the editor window, editing
// and deleting of the set's nodes, the filter from the filter definition.
class TWSList : public TWorkSpace {
 public:
  TWSList(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc, bool publish = false);
  ~TWSList() override;

  const TListSpaceDesc& Desc() const { return FDesc; }
  // The list's node set; nullptr while closed.
  TNodeSet* List() const { return FList; }
  // The node of the list with that ID; nullptr when the list does not hold it or is closed.
  TNode* FindNode(const TGUID& nodeID) const;
  // The class of the listed nodes (and of new ones).
  virtual const OXNClass& GetNodeClass() const { return FDesc.NodeClass(); }
  // The delete prompt for the node.
  std::string DeletePrompt(const TNode& node) const;

  bool CanHandle(const OXNClass* nodeClass, int operationID) override;
  // The expression of the filter definition's Boolean items; its text items set the set's fast string
  // filters (NodeSet: the list when nullptr). A value a user types never enters the expression.
  std::string ProcessFilter(TFilterDef& filterDef, TNodeSet* nodeSet) override;
  // A report of the list asked for by its text ID (the print window renders through it); nothing here.
  using TWorkSpace::ProcessReport;
  virtual void ProcessReport(const std::string& reportID, OXNReport* report);

 protected:
  // The list of the root section (SectionKey) / of the children of the parent node.
  void DoOpen() override;
  void DoOpen(const TGUID& parentID) override;
  void DoClose() override;
  // A new node of GetNodeClass under NewNodeParent, opened in the editor window as a new node.
  void DoAddNew(const OXNClass* nodeClass, TNode* selectedNode) override;
  void DoEdit(const TGUID* nodeID, const OXNClass* nodeClass) override;
  // Nothing for a node the list does not hold; else the delete confirmation with the prompt.
  void DoDelete(const TGUID* nodeID, const OXNClass* nodeClass) override;

  // Where new nodes go: the section of a database list, else the list's root (the parent node).
  virtual TNode* NewNodeParent();
  // Makes the list's set, its index and current index; the set is registered under NodeSetName.
  TNodeSet* OpenListOf(const TGUID& parentID);
  // Makes the index of the set and makes it current.
  void IndexList(TNodeSet& set) const;
  void SetList(TNodeSet* set) { FList = set; }

 private:
  const TListSpaceDesc& FDesc;
  TNodeSet* FList = nullptr;  // owned by the workspace's list of node sets
};

// The root workspace of a database: makes the root sections that are missing when it opens.
class TWSRoot : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSRoot, true)
 public:
  TWSRoot(TBaseDBTree* tree, const std::string& name);
  bool CanShowTemplateItem(const std::string&) override { return true; }

 protected:
  void DoOpen() override;
};

// A company's own item of the tree: nothing to list.
class TWSKlient : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSKlient, false)
 public:
  TWSKlient(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}
  bool CanShowTemplateItem(const std::string&) override { return true; }

 protected:
  void DoOpen(const TGUID&) override {}
};

// An owner's own item of the tree: nothing to list.
class TWSUdzialowiec : public TWorkSpace {
  KV_WORKSPACE_CLASS(TWSUdzialowiec, false)
 public:
  TWSUdzialowiec(TBaseDBTree* tree, const std::string& name) : TWorkSpace(tree, name) {}
  bool CanShowTemplateItem(const std::string&) override { return true; }

 protected:
  void DoOpen(const TGUID&) override {}
};

// The companies kept in the books ("Klienci"); prints the company list "Spis firm".
class TWSKlienci : public TWSList {
  KV_WORKSPACE_CLASS(TWSKlienci, true)
 public:
  TWSKlienci(TBaseDBTree* tree, const std::string& name);
  TKlient* Firma(const TGUID& nodeID) const;
  bool CanHandleNonDBOp(int) override { return true; }

 protected:
  void DoPrint(bool preview, bool showPrintDialog) override;
};

// The tax offices; refreshed from the definitions database's table "us" when opened. Any operation on an
// office prints the envelope addressed to it.
class TWSUSy : public TWSList {
  KV_WORKSPACE_CLASS(TWSUSy, true)
 public:
  TWSUSy(TBaseDBTree* tree, const std::string& name);
  TUrzadSkarbowy* US(const TGUID& nodeID) const;

 protected:
  void DoOpen() override;
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;
};

// The social insurance offices.
class TWSZUSy : public TWSList {
  KV_WORKSPACE_CLASS(TWSZUSy, true)
 public:
  TWSZUSy(TBaseDBTree* tree, const std::string& name);
  TZUS* ZUS(const TGUID& nodeID) const;
};

// The contractor firms of the database ("Firmy").
class TWSFirmy : public TWSList {
  KV_WORKSPACE_CLASS(TWSFirmy, true)
 public:
  TWSFirmy(TBaseDBTree* tree, const std::string& name);
  TFirma* Firma(const TGUID& nodeID) const;
};

// A company's products; its stocktaking list "Remanent".
class TWSProdukty : public TWSList {
  KV_WORKSPACE_CLASS(TWSProdukty, false)
 public:
  TWSProdukty(TBaseDBTree* tree, const std::string& name);
  TProdukt* Produkt(const TGUID& nodeID) const;
  // "Remanent" (exactly): the stocktaking list, into Report when one is given.
  void ProcessReport(const std::string& reportID, OXNReport* report) override;
};

// A company's invoice contractors: operation 2001 opens the bank transfer form paying the contractor,
// 2002 prints the envelope from the company to him.
class TWSFakturyKontrahenci : public TWSList {
  KV_WORKSPACE_CLASS(TWSFakturyKontrahenci, false)
 public:
  TWSFakturyKontrahenci(TBaseDBTree* tree, const std::string& name);
  TFakturyKontrahent* Kontrahent(const TGUID& nodeID) const;

 protected:
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;
};

// A company's employees: an operation on an employee prints the envelope to him (2001) or to his tax
// office (2002).
class TWSPracownicy : public TWSList {
  KV_WORKSPACE_CLASS(TWSPracownicy, false)
 public:
  TWSPracownicy(TBaseDBTree* tree, const std::string& name);
  TPracownik* Pracownik(const TGUID& nodeID) const;

 protected:
  void DoCustomOperation(const TGUID* nodeID, int operationID, const OXNClass* nodeClass) override;
};

// The owners ("Udziałowcy").
class TWSUdzialowcy : public TWSList {
  KV_WORKSPACE_CLASS(TWSUdzialowcy, true)
 public:
  TWSUdzialowcy(TBaseDBTree* tree, const std::string& name);
  TUdzialowiec* Udzialowiec(const TGUID& nodeID) const;

 protected:
  TWSUdzialowcy(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc);
};

// The owners as the explorer window's list of taxpayers shows them (its own editor window); the one last
// opened is ActiveOwnersSpace2.
class TWSUdzialowcy2 : public TWSUdzialowcy {
  KV_WORKSPACE_CLASS(TWSUdzialowcy2, true)
 public:
  TWSUdzialowcy2(TBaseDBTree* tree, const std::string& name);
  ~TWSUdzialowcy2() override;

 protected:
  void DoOpen() override;
  void DoClose() override;
};
// The TWSUdzialowcy2 last opened (nullptr when none is open): the explorer's link adding a new taxpayer
// calls its AddNew.
TWSUdzialowcy2* ActiveOwnersSpace2();

// How the tree view draws an item's text; a workspace may make it bold or red.
enum class TListTextColor { Default, Red };
struct TListTextStyle {
  bool Bold = false;
  TListTextColor Color = TListTextColor::Default;
};

// The tasks of the node the list is opened on.
class TWSTasks : public TWSList {
  KV_WORKSPACE_CLASS(TWSTasks, false)
 public:
  TWSTasks(TBaseDBTree* tree, const std::string& name);
  TTask* Task(const TGUID& nodeID) const;
  // The class of the listed and new tasks.
  virtual const OXNClass& GetTaskClass() const;
  const OXNClass& GetNodeClass() const override { return GetTaskClass(); }
  // The style of the item's text: true when the workspace set one. No special style here.
  virtual bool GetTextStyle(const TGUID& nodeID, TListTextStyle& canvas);

 protected:
  TWSTasks(TBaseDBTree* tree, const std::string& name, const TListSpaceDesc& desc);
};

// Every task of the database, in the "Tasks" sections from the roots down through the payroll sections:
// two sets named "Tasks", the list and the tree's. Its own tree item is bold and red while a task is
// delayed.
class TWSTasksSummary : public TWSTasks {
  KV_WORKSPACE_CLASS(TWSTasksSummary, true)
 public:
  TWSTasksSummary(TBaseDBTree* tree, const std::string& name);
  TNodeSet* VisualTreeData() override { return FTreeSet; }
  bool GetTextStyle(const TGUID& nodeID, TListTextStyle& canvas) override;

 protected:
  void DoOpen() override;
  void DoClose() override;
  // New tasks go to the root section "Tasks".
  TNode* NewNodeParent() override;

 private:
  TNodeSet* OpenSummarySet();
  TNodeSet* FTreeSet = nullptr;
};

// The text documents (OXNTextNode) of the node the list is opened on (a company's "Texts" section,
// "Dokumenty tekstowe"), by CreationDateTime: a new document and a stored one open in the rich-text editor
// (IListWindows::EditText, which may save them); deleting asks "Czy skasować dokument <Title> ?".
class TWSTexts : public TWSList {
  KV_WORKSPACE_CLASS(TWSTexts, false)
 public:
  TWSTexts(TBaseDBTree* tree, const std::string& name);
  OXNTextNode* Text(const TGUID& nodeID) const;

 protected:
  // A new text document under the list's parent node, in the editor.
  void DoAddNew(const OXNClass* nodeClass, TNode* selectedNode) override;
  // The stored document in the editor; nothing for a node the list does not hold.
  void DoEdit(const TGUID* nodeID, const OXNClass* nodeClass) override;
};

// The periods of the mileage rates ("StawkiPrzebiegu").
class TWSStawkiPrzebiegu : public TWSList {
  KV_WORKSPACE_CLASS(TWSStawkiPrzebiegu, true)
 public:
  TWSStawkiPrzebiegu(TBaseDBTree* tree, const std::string& name);
  TStawkaPrzebiegu* Stawka(const TGUID& nodeID) const;
};

// A company's cars.
class TWSSamochodyOsobowe : public TWSList {
  KV_WORKSPACE_CLASS(TWSSamochodyOsobowe, false)
 public:
  TWSSamochodyOsobowe(TBaseDBTree* tree, const std::string& name);
  TSamochodOsobowy* Samochod(const TGUID& nodeID) const;
};

// A month's mileage logs, one per car.
class TWSPojazdPrzebiegi : public TWSList {
  KV_WORKSPACE_CLASS(TWSPojazdPrzebiegi, false)
 public:
  TWSPojazdPrzebiegi(TBaseDBTree* tree, const std::string& name);
  TPojazdPrzebiegi* Przebieg(const TGUID& nodeID) const;
};

// The workspace classes of the domain lists (these and the form-document lists of lists/FormSpaces.h), and one
// of them by its class name (nullptr when none has it).
std::span<const TWorkSpaceClass* const> ListSpaceClasses();
const TWorkSpaceClass* FindListSpaceClass(std::string_view className);

// The node editor window classes the lists open (IListWindows::EditNew and Edit), each once, in the lists'
// order.
std::vector<std::string> ListEditorClasses();

}  // namespace kv
