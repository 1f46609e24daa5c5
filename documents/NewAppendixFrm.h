// TNewAppendixForm ("Nowy załącznik"): the modal dialog in which the user picks the kind of appendix to
// add to a filled form. It lists the appendix kinds the form's definition allows and that may still be
// added (documents/core/AppendixChoices.h); the form document window creates the chosen appendix.
#pragma once

#include <memory>
#include <optional>

#include "dbforms/OXNFrm.h"
#include "documents/core/AppendixChoices.h"

class QListWidget;
class QPushButton;

namespace kv {

class OXNFormReportData;
class OXNFormReports;

class TNewAppendixForm : public OXNForm {
 public:
  explicit TNewAppendixForm(TBaseDBTree* dbo, QWidget* owner = nullptr, bool autoFree = false,
                            bool topLevel = false);
  ~TNewAppendixForm() override;

  // Makes the dialog for the form (the catalogue FormReports() when none is given), shows it truly modal
  // and returns it; the caller reads SelectedForm and then frees it.
  static std::unique_ptr<TNewAppendixForm> CreateNewForm(TBaseDBTree* dbo, OXNFormReportData& report,
                                                         OXNFormReports* catalogue = nullptr);

  OXNFormReportData* Report() const { return FReport; }
  // Fills the list from the catalogue's appendix kinds for the form.
  void SetReport(OXNFormReportData* report, OXNFormReports* catalogue = nullptr);
  // The chosen kind ("Wybierz" or a double-click), none after "Anuluj" or a close.
  const std::optional<TAppendixInfo>& SelectedForm() const { return FSelectedForm; }

  // The rows shown, in order (tests).
  const std::vector<TAppendixRow>& Rows() const { return FRows; }
  QListWidget* List() const { return FList; }
  QPushButton* OKButton() const { return FOK; }
  QPushButton* CancelButton() const { return FCancel; }

 private:
  void Choose();

  OXNFormReportData* FReport = nullptr;
  std::optional<TAppendixInfo> FSelectedForm;
  std::vector<TAppendixRow> FRows;
  QListWidget* FList = nullptr;
  QPushButton* FOK = nullptr;
  QPushButton* FCancel = nullptr;
};

}  // namespace kv
