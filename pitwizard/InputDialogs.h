// The wizard's input dialogs over the records of pitwizard/core/PITRecords.h, each a TFormInputForm laid
// out from a table in code: the child dialog (the relief split by months of support) and the business
// dialog (taxation and form of business, a partner's shares). The wizard window makes them, sets dbo and
// opens them with Edit or EditNew.
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <array>
#include <vector>

#include "pitwizard/FormInputFrm.h"
#include "pitwizard/core/PITRecords.h"

namespace kv::pit {

class TDziecko_InputForm : public TFormInputForm {
 public:
  TDziecko_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  TDziecko* dbo = nullptr;

  QLineEdit* txtPESEL;
  QLineEdit* txtImie;
  QLineEdit* txtNazwisko;
  QDateEdit* txtDataUrodzenia;
  // Item 0 "cały rok", items 1-12 the months.
  std::array<QCheckBox*, 13> chkgPodatnik{};
  std::array<QCheckBox*, 13> chkgMalzonek{};
  QCheckBox* chkOkreslKwotySamodzielnie;
  TMoneyBox* txtPodatnikOdliczenie;
  TMoneyBox* txtMalzonekOdliczenie;

 protected:
  void InitNew() override;
  void LoadControls() override;
  void StoreControls() override;
  bool Validate(std::string& msg) override;

 private:
  void ApplyReadOnly();
  void RecomputeAmounts();
  void PESELExit();
};

class TDzialalnosc_InputForm : public TFormInputForm {
 public:
  TDzialalnosc_InputForm(QWidget* aOwner, bool autoFree, bool topLevel);
  TDziałalnośćWszystko* dbo = nullptr;

  enum { RateCount = 6 };
  // rgFormaOpodatkowania: scale, flat 19 %, lump sum; rgFormaDzialalnosci: sole, partnership.
  std::array<QRadioButton*, 3> rgFormaOpodatkowania{};
  std::array<QRadioButton*, 2> rgFormaDzialalnosci{};
  QLineEdit *txtNazwaPracodawcy, *txtRodzajDzialalnosci, *txtRegon, *txtNIP, *txtMiejsceProwadzenia;
  QGroupBox *grpDaneFirmy, *grpDochodFirmy, *grpDochodPodatnika, *grpRyczaltFirmy, *grpRyczaltPodatnika;
  TMoneyBox *txtPrzychod, *txtKoszty, *txtDochod;
  TMoneyBox *txtUdzial, *txtPrzychodPodatnika, *txtKosztyPodatnika, *txtDochodPodatnika;
  std::array<TMoneyBox*, RateCount> txtPrzychodStawka{}, txtPrzychodPodatnikaStawka{};
  TMoneyBox *txtRyczaltSuma, *txtUdzialRyczalt, *txtRyczaltPodatnikaSuma;
  QLabel* lblNIP;

  int FormaOpodatkowania() const;
  int FormaDzialalnosci() const;

 protected:
  void InitNew() override;
  void LoadControls() override;
  void StoreControls() override;
  void Recalculate() override;

 private:
  void ApplyLayout();
  std::array<double*, RateCount> Rates() const;
};

}  // namespace kv::pit
