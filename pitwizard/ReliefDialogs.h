// The wizard's relief input dialogs, each a TRecordInputForm over one relief record of
// pitwizard/core/PITRecords.h: the rehabilitation relief and the two donations (money, blood or plasma).
// The wizard window makes them, sets dbo and opens them with Edit or EditNew.
#pragma once

#include <QRadioButton>

#include <array>
#include <string>

#include "pitwizard/RecordInputFrm.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {

class TUlgaRehabilitacyjna_InputForm : public TRecordInputForm<TUlgaRehabilitacyjna> {
 public:
  TUlgaRehabilitacyjna_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  std::array<QRadioButton*, 2> rgOsoba{};  // the taxpayer, a supported person
  TMoneyBox* txtDochodOsoby;

 protected:
  void InitNew() override { dbo->FOsobaNiepelnosprawna = 0; }
  void LoadOwnControls() override;
  void StoreOwnControls() override { dbo->FOsobaNiepelnosprawna = rgOsoba[1]->isChecked() ? 1 : 0; }
  bool Validate(std::string& msg) override;
};

// The recipient's boxes and the validation common to both donations; R is the donation's record class.
template <class R>
class TDarowiznaBaseInputForm : public TRecordInputForm<R> {
 public:
  TDarowiznaBaseInputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  TMoneyBox *txtDarowiznaPodatnik, *txtDarowiznaMalzonek;
  QLineEdit *txtNazwa, *txtKraj, *txtMiejscowosc, *txtUlica, *txtNumerDomu, *txtNumerLokalu, *txtKodPocztowy,
      *txtPoczta;

 protected:
  bool Validate(std::string& msg) override;
  // Lays out the recipient's boxes below the amounts.
  void AddRecipient();
  virtual const char* NoAmountMessage() const = 0;
};

class TDarowizna_InputForm : public TDarowiznaBaseInputForm<TDarowiznaPrzelew> {
 public:
  TDarowizna_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  std::array<QRadioButton*, 2> rgCel{};

 protected:
  void InitNew() override { dbo->FCel = 0; }
  void LoadOwnControls() override { rgCel[dbo->FCel == 1 ? 1 : 0]->setChecked(true); }
  void StoreOwnControls() override { dbo->FCel = rgCel[1]->isChecked() ? 1 : 0; }
  const char* NoAmountMessage() const override { return "Nie wpisano wartości darowizny."; }
};

class TDarowiznaKrew_InputForm : public TDarowiznaBaseInputForm<TDarowiznaKrew> {
 public:
  TDarowiznaKrew_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);

 protected:
  const char* NoAmountMessage() const override { return "Nie wpisano ilości oddanej krwi lub osocza."; }
};

}  // namespace kv::pit
