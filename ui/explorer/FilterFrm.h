// TFilterForm: the filter popup of a list ("Filtrowanie"): one collapsible panel per filter item with a
// bold check box caption and one control per value, and the buttons "Przefiltruj" and "Wyłącz
// filtrowanie". Its rules (the working copy, the layout, the buttons) are TFilterFormCore
// (explorer/core/FilterFormCore.h); this window builds the widgets and reads them back. TFilterFormPopup
// shows it as a popup beside the mouse cursor. Users: the tree view's ShowFilterDialog, uidemo.
#pragma once

#include <QFrame>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "explorer/core/FilterFormCore.h"

class QPushButton;

namespace kv::explorer {

class TFilterForm : public QWidget {
 public:
  explicit TFilterForm(QWidget* parent = nullptr);
  ~TFilterForm() override;

  TFilterFormCore& Core() { return FCore; }
  // The list's definition (not owned): setting it opens the filter and builds the panels.
  TFilterDef* SourceFilterDef() const { return FCore.SourceFilterDef(); }
  void SetSourceFilterDef(TFilterDef* value);
  // The working copy (edited by the controls).
  TFilterDef& FilterDef() { return FCore.FilterDef(); }
  void OpenFilter();
  void CloseFilter();
  // "Przefiltruj" and "Wyłącz filtrowanie": the controls read back, then the core's rule; OnClose follows.
  void cmdOKClick();
  void cmdDisableFiltersClick();
  bool ModalResultOK() const { return FCore.ModalResultOK(); }
  // Told when a button closes the form (the popup closes then).
  std::function<void()> OnClose;

  QWidget* PanelGroup = nullptr;
  QWidget* PanelButtons = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdDisableFilters = nullptr;

 private:
  struct TValueControl;
  struct TPanel;
  void BuildPanels();
  // Writes the controls' state into the working copy.
  void ReadControls();
  TFilterFormMetrics Metrics() const;

  TFilterFormCore FCore;
  std::vector<std::unique_ptr<TPanel>> FPanels;
  int FLastPanelBottom = 0;
};

// A popup window holding a filter form; on closing it tells OnClosed whether a button of the form closed it
// (modal result OK).
class TFilterFormPopup : public QFrame {
 public:
  explicit TFilterFormPopup(QWidget* parent = nullptr);
  TFilterForm& Form() { return *FForm; }
  // Shows the popup 5 pixels right of and below the mouse cursor.
  void PopupAtCursor();
  std::function<void(bool modalResultOK)> OnClosed;

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  TFilterForm* FForm;
  bool FTold = false;
};

}  // namespace kv::explorer
