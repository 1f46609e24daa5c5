// The wizard's income input dialogs, each a TRecordInputForm over one income record of
// pitwizard/core/PITRecords.h, laid out from tables in code: PIT-11, PIT-40A/11A, PIT-8C, rental, special
// branches of agriculture, other sources, authors' rights, a minor child's income, foreign income and the
// sale of real estate. The wizard window makes them, sets dbo and opens them with Edit or EditNew.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include <array>
#include <string>
#include <vector>

#include "pitwizard/RecordInputFrm.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {

class TPIT_11_18_InputForm : public TRecordInputForm<TPIT_11_40> {
 public:
  TPIT_11_18_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  QLineEdit* txtNazwaPracodawcy;
  QCheckBox* chkDodatekZaRozlake;
  TMoneyBox* txtBilety;
  std::array<QCheckBox*, 4> chk{};  // the cost boxes 1-4 (KosztyUzyskaniaTyp)
  TMoneyBox *txt35, *txt36, *txt37, *txt40, *txt41;

 protected:
  void InitNew() override { dbo->FKosztyUzyskaniaTyp = 0; }
  void LoadOwnControls() override;
  void StoreOwnControls() override;
  bool Validate(std::string& msg) override;
  void AfterShow() override;
};

class TPIT_40A_11A_InputForm : public TRecordInputForm<TPIT40A11A> {
 public:
  TPIT_40A_11A_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  QRadioButton *rbPIT40A, *rbPIT11A;
  TMoneyBox *txt34, *pZaliczkaRozliczona;

 protected:
  void InitNew() override { dbo->FPIT11A = true; }
  void LoadOwnControls() override;
  void StoreOwnControls() override { dbo->FPIT11A = rbPIT11A->isChecked(); }

 private:
  void ApplyChoice();
  QLabel *lbl34, *lblRozliczona;
};

class TPIT_8C_InputForm : public TRecordInputForm<TPIT_8C> {
 public:
  TPIT_8C_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
};

class TNajem_InputForm : public TRecordInputForm<TDochodNajem> {
 public:
  TNajem_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  QLineEdit* txtNazwa;
  std::array<QRadioButton*, 2> rgFormaOpodatkowania{};  // the scale, the lump sum of 8,5 %
  TMoneyBox *txtPrzychod, *txtKoszty, *txtDochod;

 protected:
  void InitNew() override;
  void LoadOwnControls() override;
  void StoreOwnControls() override { dbo->FRyczalt = rgFormaOpodatkowania[1]->isChecked(); }

 private:
  void ApplyLayout();
  QLabel *lblKoszty, *lblDochod;
};

// The three incomes with revenue, costs and advances: special branches of agriculture (with the choice of
// the scale or the flat 19 %), other sources, authors' rights.
class TZaliczkiInputForm : public TRecordInputForm<TDochodInneZrodla> {
 public:
  TZaliczkiInputForm(QWidget* aOwner, bool autoFree, bool topLevel, const char* caption, bool withFlatRate);
  QLineEdit* txtNazwa;
  TMoneyBox *txtPrzychod, *txtKoszty, *txtDochod, *txtZaplaconeZaliczki, *txtNalezneZaliczki;
  std::array<QRadioButton*, 2> rgFormaOpodatkowania{};  // only with the flat rate

 protected:
  void InitNew() override;
  void LoadOwnControls() override;
  void StoreOwnControls() override;
};

class TDzialySpecjalne_InputForm : public TZaliczkiInputForm {
 public:
  TDzialySpecjalne_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
};
class TInneDochody_InputForm : public TZaliczkiInputForm {
 public:
  TInneDochody_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
};
class TPrawaAutorskie_InputForm : public TZaliczkiInputForm {
 public:
  TPrawaAutorskie_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
};

class TDochodyDziecka_InputForm : public TRecordInputForm<TDochodDziecka> {
 public:
  TDochodyDziecka_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  std::array<QRadioButton*, 2> rgPrawoDoPozytkow{};

 protected:
  void InitNew() override { dbo->FPozytki = 0; }
  void LoadOwnControls() override { rgPrawoDoPozytkow[dbo->FPozytki == 1 ? 1 : 0]->setChecked(true); }
  void StoreOwnControls() override { dbo->FPozytki = rgPrawoDoPozytkow[1]->isChecked() ? 1 : 0; }
};

// One row of the country list: its name, its code and the method of avoiding double taxation its treaty
// sets ("z" exemption with progression, "n" or "p" proportional credit).
struct TKraj {
  std::string FNazwa, FKod, FMetoda;
};

class TDochodyZagraniczne_InputForm : public TRecordInputForm<TDochodZagraniczny> {
 public:
  // Kraje: the country list in the order shown (the definitions database's "kraje" by name).
  TDochodyZagraniczne_InputForm(QWidget* aOwner, bool autoFree, bool topLevel, std::vector<TKraj> kraje);
  QComboBox* cmbKraj;
  QLineEdit* txtKodKraju;
  std::array<QRadioButton*, 2> rgMetodaOpodatkowania{};
  std::array<TMoneyBox*, TDochodZagraniczny::RodzajCount> txtPodatek{};

 protected:
  void InitNew() override { dbo->FMetodaOpodatkowania = 0; }
  void LoadOwnControls() override;
  void StoreOwnControls() override;
  bool Validate(std::string& msg) override;

 private:
  void KrajChanged(const QString& text);
  void ApplyMethod();
  // The listed country whose name equals Text ignoring letter case, or nullptr.
  const TKraj* FindKraj(const QString& text) const;
  std::vector<TKraj> FKraje;
};

class TZbycieNieruchomosci_InputForm : public TRecordInputForm<TDochodZbycieNieruchomosciPIT39> {
 public:
  TZbycieNieruchomosci_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  TMoneyBox* txtDochod;
};

}  // namespace kv::pit
