// TOXNFormPropertiesForm: the window "Właściwości formularza" of a filled form, opened semi-modally by the
// form document window's command "Właściwości" (the program installs it as the window's Properties
// service): the form's identity, description, period and printed stamp, an invoice's currency and payment
// data, the form's filing state and authorisation data. "Zapisz" writes into the filled form in memory (the
// document window saves the form node); the form is recalculated whenever the dialog closes. Its rules
// without a display are pitwizard/core/FormPropertiesRules.h.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>

#include <optional>

#include "dbforms/OXNFrm.h"
#include "pitwizard/FormInputFrm.h"
#include "pitwizard/core/FormPropertiesRules.h"

namespace kv {
class OXNFormReportData;
}

namespace kv::pit {

// A date box that may be empty: the empty date (TDateTime 0, 1899-12-30) shows as a blank box.
class TOptionalDateEdit : public QDateEdit {
 public:
  explicit TOptionalDateEdit(QWidget* parent);
  TDateTime Value() const;
  void SetValue(TDateTime value);
};

class TOXNFormPropertiesForm : public OXNForm {
 public:
  enum { mrOK = 1, mrCancel = 2 };
  // The document window makes it with its database and itself as owner, auto-freed, not top-level.
  TOXNFormPropertiesForm(TBaseDBTree* dbo, QWidget* aOwner, bool autoFree = true, bool topLevel = false);

  OXNFormReportData* Report() const { return FReport; }
  // Keeps the form (neither owned nor freed), binds the dialog to the form's database and shows the pages
  // the form's XML builder allows.
  void SetReport(OXNFormReportData* report, TFormFilingKind builder);

  // The controls' values and rules (tests read them).
  const TFormProperties& Properties() const { return FProperties; }

  QTabWidget* tabPages;
  QWidget *tabDanePodstawowe, *tabFaktura, *tabEDeklaracja, *tabDaneAutoryzujace;
  QLineEdit *txtIdentyfikator, *txtSymbol, *txtOpis;
  QSpinBox *txtRok, *txtMiesiac;
  QCheckBox* chkWydrukowany;
  TOptionalDateEdit* dtpDataWydruku;
  QTimeEdit* dtpCzasWydruku;
  QLineEdit* txtKontrahent;
  TMoneyBox *txtSumaNetto, *txtSumaVAT, *txtSumaBrutto;
  QComboBox* cmbWaluta;
  QDoubleSpinBox* txtKursWaluty;
  TOptionalDateEdit* dtpDataKursuWaluty;
  TMoneyBox *txtBruttoWPLN, *txtNettoWPLN, *txtVATWPLN;
  QLineEdit* txtFormaPlatnosci;
  TOptionalDateEdit* dtpTerminZaplaty;
  QCheckBox* chkZaplacone;
  TMoneyBox *txtZaplaconeKwota, *txtPozostajeDoZaplaty;
  TOptionalDateEdit* dtpDataZaplaty;
  QPlainTextEdit* memUwagi;
  QCheckBox *chkWyslany, *chkOdebrano;
  QLineEdit *txtStatus, *txtOpisStatusu, *txtRefId, *txtDataWysylki, *txtDataPotwierdzenia;
  QPlainTextEdit* memUPO;
  QLineEdit *txtNIP, *txtPESEL, *txtImie, *txtNazwisko;
  TMoneyBox* txtKwotaPrzychodu;
  TOptionalDateEdit* dtpDataUrodzenia;
  QPushButton *cmdSave, *cmdCancel;

  void cmdSaveClick();
  void cmdCancelClick();

 protected:
  // Fills the controls and chooses the page.
  void DoBeforeShow() override;
  // Recalculates the form, however the dialog closed.
  void DoClosed() override;

 private:
  void Connect();
  // Shows the values the payment rules set, leaving the box being typed in alone unless a rule changed it.
  void ShowPayment();
  void ShowValues();

  OXNFormReportData* FReport = nullptr;
  TFormPropertiesPages FPages;
  TFormProperties FProperties;
  bool FShowing = false;  // the controls are being set from the values: their signals change nothing
};

}  // namespace kv::pit
