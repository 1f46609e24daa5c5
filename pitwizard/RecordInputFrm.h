// TRecordInputForm<R>: an input dialog (FormInputFrm.h) over one record class R whose boxes are bound to the
// record's members by tables in code: each bound box is loaded from its member and stored back into it,
// computed boxes are recomputed from the other boxes on every change and never stored. The income and
// relief dialogs (IncomeDialogs.h, ReliefDialogs.h) are built from it.
#pragma once

#include <QFormLayout>
#include <QLabel>

#include <functional>
#include <string>
#include <vector>

#include "pitwizard/FormInputFrm.h"

namespace kv::pit {

// A name as long as the name boxes show whole.
inline constexpr const char* kLongName = "Regionalne Centrum Krwiodawstwa i Krwiolecznictwa";

// One row of a table of amount boxes: the label and the record's member.
template <class R>
struct TMoneyRow {
  const char* FLabel;
  double R::*FMember;
};

template <class R>
class TRecordInputForm : public TFormInputForm {
 public:
  using TFormInputForm::TFormInputForm;
  R* dbo = nullptr;

 protected:
  // An amount box bound to Member, tracked; the caller places it.
  TMoneyBox* Money(double R::*member) {
    auto* box = new TMoneyBox(this);
    Track(box);
    FLoads.push_back([this, box, member] { box->SetValue(dbo->*member); });
    FStores.push_back([this, box, member] { dbo->*member = box->Value(); });
    return box;
  }
  // A computed, read-only box, recomputed on loading and on every change; the caller places it.
  TMoneyBox* Computed(std::function<double()> compute) {
    auto* box = new TMoneyBox(this, true);
    FComputed.push_back([box, compute = std::move(compute)] { box->SetValue(compute()); });
    return box;
  }
  // An amount box bound to Member in a row of Form.
  TMoneyBox* AddMoney(QFormLayout* form, const char* label, double R::*member) {
    TMoneyBox* box = Money(member);
    form->addRow(QString::fromUtf8(label), box);
    return box;
  }
  // The amount boxes of a table, in its order.
  std::vector<TMoneyBox*> AddMoneyRows(QFormLayout* form, std::initializer_list<TMoneyRow<R>> rows) {
    std::vector<TMoneyBox*> boxes;
    for (const TMoneyRow<R>& row : rows) boxes.push_back(AddMoney(form, row.FLabel, row.FMember));
    return boxes;
  }
  // An amount box bound to element Member[Index] of an array member.
  template <size_t N>
  TMoneyBox* MoneyElement(double (R::*member)[N], size_t index) {
    auto* box = new TMoneyBox(this);
    Track(box);
    FLoads.push_back([this, box, member, index] { box->SetValue((dbo->*member)[index]); });
    FStores.push_back([this, box, member, index] { (dbo->*member)[index] = box->Value(); });
    return box;
  }
  // A computed, read-only box: Compute runs on loading and on every change.
  TMoneyBox* AddComputed(QFormLayout* form, const char* label, std::function<double()> compute) {
    TMoneyBox* box = Computed(std::move(compute));
    form->addRow(QString::fromUtf8(label), box);
    return box;
  }
  // A text box bound to Member, tracked as it is typed.
  QLineEdit* AddText(QFormLayout* form, const char* label, std::string R::*member) {
    auto* edit = new QLineEdit(this);
    // Wide enough for the name of an institution (a pension authority, a blood donation centre) whole.
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(kLongName) + 12);
    if (label != nullptr) form->addRow(QString::fromUtf8(label), edit);
    Track(edit);
    FLoads.push_back([this, edit, member] { edit->setText(QString::fromStdString(dbo->*member)); });
    FStores.push_back([this, edit, member] { dbo->*member = edit->text().trimmed().toStdString(); });
    return edit;
  }
  // A text box with its label above it, for the long labels of the name boxes.
  QLineEdit* AddTextBelowLabel(QFormLayout* form, const char* label, std::string R::*member) {
    auto* caption = new QLabel(QString::fromUtf8(label), this);
    caption->setWordWrap(true);
    form->addRow(caption);
    QLineEdit* edit = AddText(form, nullptr, member);
    form->addRow(edit);
    return edit;
  }

  void LoadControls() override {
    for (const auto& load : FLoads) load();
    LoadOwnControls();
    Recalculate();
  }
  void StoreControls() override {
    for (const auto& store : FStores) store();
    StoreOwnControls();
  }
  void Recalculate() override {
    for (const auto& compute : FComputed) compute();
  }
  // The controls the tables do not bind (radio groups, check boxes).
  virtual void LoadOwnControls() {}
  virtual void StoreOwnControls() {}

 private:
  std::vector<std::function<void()>> FLoads, FStores, FComputed;
};

}  // namespace kv::pit
