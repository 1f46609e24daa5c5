/*
 * Builds the appendix chooser: a list of appendix rows over a "Wybierz" and an "Anuluj" button.
 * SetReport fills the list from AppendixRows and keeps the same rows in FRows, so list row i maps
 * straight to FRows[i] and its TAppendixInfo. Choose stores that info and a modal result of 1,
 * then closes. CreateNewForm shows the dialog modal and hands it back, so the caller reads
 * SelectedForm after the dialog has closed.
 */
#include "documents/NewAppendixFrm.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/FormReports.h"

namespace kv {

TNewAppendixForm::TNewAppendixForm(TBaseDBTree* dbo, QWidget* owner, bool autoFree, bool topLevel)
    : OXNForm(dbo, owner, autoFree, topLevel) {
  setWindowTitle(QString::fromUtf8("Nowy załącznik"));
  resize(420, 320);
  auto* layout = new QVBoxLayout(this);
  FList = new QListWidget(this);
  FList->setObjectName("lvForms");
  layout->addWidget(FList);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  FOK = new QPushButton(QString::fromUtf8("Wybierz"), this);
  FOK->setObjectName("btnOK");
  FCancel = new QPushButton(QString::fromUtf8("Anuluj"), this);
  FCancel->setObjectName("btnCancel");
  bottom->addWidget(FOK);
  bottom->addWidget(FCancel);
  layout->addLayout(bottom);
  // "Wybierz" starts disabled and then follows the selection, so the button reaches Choose only
  // with a row selected.
  FOK->setEnabled(false);
  QObject::connect(FList, &QListWidget::itemSelectionChanged, this,
                   [this] { FOK->setEnabled(!FList->selectedItems().isEmpty()); });
  QObject::connect(FOK, &QPushButton::clicked, this, [this] { Choose(); });
  QObject::connect(FList, &QListWidget::itemDoubleClicked, this, [this] { Choose(); });
  QObject::connect(FCancel, &QPushButton::clicked, this, [this] { close(); });
}

TNewAppendixForm::~TNewAppendixForm() = default;

std::unique_ptr<TNewAppendixForm> TNewAppendixForm::CreateNewForm(TBaseDBTree* dbo, OXNFormReportData& report,
                                                                  OXNFormReports* catalogue) {
  // Neither auto-freed nor top-level: the returned unique_ptr owns the dialog, which outlives its
  // closing so SelectedForm can still be read.
  auto form = std::make_unique<TNewAppendixForm>(dbo, nullptr, false, false);
  form->SetReport(&report, catalogue);
  form->ShowModal(true);
  return form;
}

void TNewAppendixForm::SetReport(OXNFormReportData* report, OXNFormReports* catalogue) {
  FReport = report;
  FList->clear();
  FRows.clear();
  // Without a report, or with no catalogue given and none from FormReports(), the list stays empty
  // and nothing can be chosen.
  if (!catalogue) catalogue = FormReports();
  if (report && catalogue) FRows = AppendixRows(*catalogue, *report);
  for (const TAppendixRow& row : FRows) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.Caption) + "\t" + QString::fromStdString(row.Symbol));
    FList->addItem(item);
  }
  // Refilling drops any selection, so the button is disabled again.
  FOK->setEnabled(false);
}

void TNewAppendixForm::Choose() {
  int row = FList->currentRow();
  // A double-click or a current row with nothing selected returns here, leaving FSelectedForm as
  // it was and the dialog open.
  if (row < 0 || row >= static_cast<int>(FRows.size()) || FList->selectedItems().isEmpty()) return;
  FSelectedForm = FRows[static_cast<size_t>(row)].Info;
  SetModalResult(1);
  close();
}

}  // namespace kv
