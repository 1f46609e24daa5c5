// The node editor windows of the domain records: the taxpayer (firm), the employee, the owner (two
// editors), the task, the vehicle and the vehicle's monthly mileage log, and the editors of the offices,
// firms, contractors, products and mileage rates. Each is a TNodeEdit built from its field table
// (windows/core/NodeEditorsCore.h) with the editor's extras: the first tab on every show, the tax-office
// look-ups, the address copy buttons, the task's state rules, the vehicle list and mileage rate; an editor
// without extras is a TTableNodeEditForm of its table. MakeNodeEditor makes one by its class name; the
// program's list windows (windows/ListWindows.h) use it.
#pragma once

#include <QPushButton>
#include <QTabWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controls/OXNChoice.h"
#include "core/ScopedInstall.h"
#include "dbforms/NodeEditFrm.h"
#include "nodesets/WorkSpaceHost.h"
#include "windows/core/NodeEditorsCore.h"

namespace kv {

class TOXNSpinEdit;
class TWSSamochodyOsobowe;

// What makes the tax-office look-up window of an editor's database in place of the tax-office look-up
// window (windows/LookUpFrm.h: TUSLookUpForm, owned by the editor), which the editors make when none is
// installed. Tests install a scripted one.
using TTaxOfficeLookUpMaker = std::function<std::unique_ptr<ILookUpWindow>(TBaseDBTree& database)>;
[[nodiscard]] TScopedInstall<TTaxOfficeLookUpMaker> InstallTaxOfficeLookUp(TTaxOfficeLookUpMaker maker);

// The edit mask of the post codes (the masked edits of the address fields): two digits, "-", three digits,
// "_" where none is typed yet.
inline constexpr const char* kPostCodeMask = "99-999;_";

// An editor built from a field table: one page per table page (tabs when the table has captions), each
// property's control with its label, bound to the unnamed context.
class TTableNodeEditForm : public TNodeEdit {
 public:
  TTableNodeEditForm(TBaseDBTree* dbo, QWidget* owner, const TEditorDesc& desc);
  ~TTableNodeEditForm() override;

  const TEditorDesc& Desc() const { return FDesc; }
  QTabWidget* Pages() const { return FPages; }
  // The first control showing the property (nullptr when none does).
  QWidget* Control(const std::string& property) const;
  template <class C>
  C* ControlAs(const std::string& property) const {
    return dynamic_cast<C*>(Control(property));
  }
  // The copy buttons (nullptr when the editor has none).
  QPushButton* CopyFromResidentialButton() const { return FCopy1; }
  QPushButton* CopyFromRegisteredButton() const { return FCopy2; }
  // The copy buttons' actions on the edited person.
  void CopyFromResidential();
  void CopyFromRegistered();
  // The tax-office workspace's set the look-up edits list, while the editor edits.
  TNodeSet* TaxOffices() const;

 protected:
  void DoBeforeShow() override;
  void OpenNodeSets() override;
  void CloseNodeSets() override;
  // The edited node (the unnamed context's), in edit.
  TNode* EditedNode();

 private:
  const TEditorDesc& FDesc;
  QTabWidget* FPages = nullptr;
  std::multimap<std::string, QWidget*> FControls;
  QPushButton* FCopy1 = nullptr;
  QPushButton* FCopy2 = nullptr;
  TWorkSpaceRef FUSy;
  std::unique_ptr<ILookUpWindow> FUSLookUp;
};

class TPodatnikNodeEditForm : public TTableNodeEditForm {
 public:
  TPodatnikNodeEditForm(TBaseDBTree* dbo, QWidget* owner);
};

class TPracownikNodeEditForm : public TTableNodeEditForm {
 public:
  TPracownikNodeEditForm(TBaseDBTree* dbo, QWidget* owner);
};

class TWlascicielNodeEditForm : public TTableNodeEditForm {
 public:
  TWlascicielNodeEditForm(TBaseDBTree* dbo, QWidget* owner);
};

class TWlasciciel2NodeEditForm : public TTableNodeEditForm {
 public:
  TWlasciciel2NodeEditForm(TBaseDBTree* dbo, QWidget* owner);
};

// The task: the state combo and the completion follow each other (windows/core/NodeEditorsCore.h).
class TTaskNodeEditForm : public TTableNodeEditForm {
 public:
  TTaskNodeEditForm(TBaseDBTree* dbo, QWidget* owner);
  void StateChanged();
  void CompletedChanged();
};

class TPojazdEditForm : public TTableNodeEditForm {
 public:
  TPojazdEditForm(TBaseDBTree* dbo, QWidget* owner);
};

// A vehicle's mileage in a month: the client's vehicles to choose from and the rate of the chosen one for
// the month, from the first rate period holding it.
class TPojazdPrzebiegiEditForm : public TTableNodeEditForm {
 public:
  TPojazdPrzebiegiEditForm(TBaseDBTree* dbo, QWidget* owner);
  ~TPojazdPrzebiegiEditForm() override;
  void VehicleChanged();
  // The vehicles the combo lists (nullptr when the log's client has none).
  TNodeSet* Vehicles() const;

 protected:
  void OpenNodeSets() override;
  void CloseNodeSets() override;

 private:
  std::unique_ptr<TWSSamochodyOsobowe> FWSPojazdy;
};

// A new editor of the named class ("TPodatnikNodeEditForm", "TUSEditForm", ...) on the database, owned by
// Owner (nullptr: the active window); nullptr for a class without a field table.
TTableNodeEditForm* MakeNodeEditor(const std::string& editorClass, TBaseDBTree* dbo, QWidget* owner);

}  // namespace kv
