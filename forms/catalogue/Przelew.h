// Transfer orders printed on the official two-copy order forms, which are ordinary form definitions:
// TPrzelew, a plain bank transfer or cash deposit ("PrzelewX2_1"), and TPrzelewPodatkowy, the order paying
// a tax to a tax office ("PrzelewPodatki_2"), whose payer comes from the company or owner in whose section
// it lies and whose payee is the tax office (from the payer's record or, by its code, from the definitions
// database). Made by the payment command of a form document window (after the declaration's script
// GetPaymentInfo filled it), by the contractor list and by node editors; the maker frees it.
// The payer is read through IPayerContextSource: the books' (TKlient, TUdzialowiec) unless a test sets another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/ScopedInstall.h"

namespace kv {

class OXNFormReportData;
class OXNFormReports;
class TBaseDBTree;

// Which account of a tax office (or of the social insurance) receives a tax payment.
enum class TTypKontaPrzelewuPodatkowego : uint8_t {
  tkppUnknown, tkppUSCIT, tkppUSPIT, tkppUSVAT, tkppZUS51, tkppZUS52, tkppZUS53
};

// The tax form a tax transfer order pays; its symbol, account and period type are in kTypyFormularzy.
enum class TTypFormularzaPrzelewuPodatkowego : uint8_t {
  tfppUnknown, tfppPIT5, tfppPIT5L, tfppPIT5K, tfppPIT5LK, tfppPIT4, tfppPIT36, tfppPIT36L, tfppPIT37, tfppPIT38,
  tfppPIT28, tfppRyczalt, tfppPCC3, tfppPCC2, tfppCIT2, tfppCIT8, tfppVAT7, tfppVAT7K, tfppVAT7D, tfppPIT39,
  tfppVAT8, tfppVAT9
};

struct TTypFormularzaInfo {
  const char* Name;              // the enumeration name ("tfppVAT7K")
  const char* SymbolFormularza;  // printed in the form symbol box
  TTypKontaPrzelewuPodatkowego TypKonta;
  const char* TypOkresu;         // "M" month, "K" quarter, "R" year, "J" one-off
};
// Indexed by the enumeration's value.
extern const TTypFormularzaInfo kTypyFormularzy[22];

// A tax office as the order reads it.
struct TDaneUrzedu {
  std::string Nazwa, KontoCIT, KontoPIT, KontoVAT;
};

// The company (TKlient) or shareholder-owner (TUdzialowiec) in whose section an order lies.
struct TPayerContext {
  enum class TKind : uint8_t { Company, Owner } Kind = TKind::Company;
  std::string Nazwa;  // a company's name; an owner's "surname first name"
  std::string Adres;  // the address text
  std::string BankNumerRachunku;
  std::string NIP;
  bool OsobaFizyczna = false;  // a company that is a natural person
  // A company's own office (an owner's: the person's office), and a natural-person company's personal one.
  std::optional<TDaneUrzedu> UrzadSkarbowy, OFUrzadSkarbowy;
};

// Finds the payer of an order: the node of the ID itself or its nearest ancestor that is a company or a
// shareholder-owner; nullopt when the node is not found or no such node lies above it.
class IPayerContextSource {
 public:
  virtual ~IPayerContextSource() = default;
  virtual std::optional<TPayerContext> FindPayer(TBaseDBTree* tree, const TGUID& contextID) = 0;
};
// The books' source: the node and its ancestors in the node cache, a company being a TKlient (its name,
// address, account, NIP, natural-person flag, its office and its owner's office), an owner a TUdzialowiec
// ("surname first name", address, account, NIP, the person's office).
class TBooksPayerSource : public IPayerContextSource {
 public:
  std::optional<TPayerContext> FindPayer(TBaseDBTree* tree, const TGUID& contextID) override;
};
// The source orders use when they name none: the one installed here for the scope's life, else the
// books' (an installed nullptr stands for the books).
[[nodiscard]] TScopedInstall<IPayerContextSource*> InstallPayerContextSource(IPayerContextSource* source);
IPayerContextSource& PayerContextSource();

// Opens a made order form in a form document window with its caption; the window owns the form and does not
// offer to save it. Installed by the program's window layer.
using TShowFormWindow = std::function<void(std::unique_ptr<OXNFormReportData> form, const std::string& caption)>;

class TPrzelew {
 public:
  // Currency "PLN", a bank transfer (not a deposit).
  explicit TPrzelew(TBaseDBTree* tree);
  virtual ~TPrzelew() = default;
  TPrzelew(const TPrzelew&) = delete;
  TPrzelew& operator=(const TPrzelew&) = delete;

  std::string RachunekZleceniodawcy;
  double Kwota = 0;
  std::string RachunekOdbiorcy;
  std::string NazwaZleceniodawcy;  // name and address
  std::string Waluta = "PLN";
  std::string NazwaOdbiorcy;
  std::string Opis;  // the title of the payment
  TDateTime Data = 0;
  // Transfer and deposit exclude each other: writing one sets the other to its negation.
  bool Przelew() const { return FPrzelew; }
  bool Wplata() const { return !FPrzelew; }
  void SetPrzelew(bool value) { FPrzelew = value; }
  void SetWplata(bool value) { FPrzelew = !value; }
  TBaseDBTree* Tree() const { return FTree; }

  // Fills the order from the database (nothing here).
  virtual void LoadContext() {}
  // The ReportID of the order's definition and the window caption.
  virtual std::string GetFormID() const { return "PrzelewX2_1"; }
  virtual std::string GetCaption() const { return "Przelew"; }
  // Writes the order into the form field by field (value and edit value, each with its field-changed step).
  virtual void FillForm(OXNFormReportData& report);

  // LoadContext, a new form of GetFormID made by the catalogue (category "PRZELEWINT", the order's database)
  // and started as a new report, then FillForm. A missing definition raises TUnknownForm.
  std::unique_ptr<OXNFormReportData> MakeForm(OXNFormReports& catalogue);
  // MakeForm, then the form opens in its window with GetCaption.
  void Show(OXNFormReports& catalogue, const TShowFormWindow& showWindow);

 private:
  bool FPrzelew = true;
  TBaseDBTree* FTree;
};

class TPrzelewPodatkowy : public TPrzelew {
 public:
  using TPrzelew::TPrzelew;

  int16_t NumerOkresu1 = 0, NumerOkresu2 = 0;
  std::string TypIdentyfikatora;  // "N": NIP
  int16_t Rok = 0;
  std::string Identyfikator;
  // The node whose section the order belongs to (the root node of the declaration's node set).
  TGUID ContextID;
  // The read-only definitions database (empty: the program's, DefinitionsDatabase.h).
  std::string DefinitionsDatabase;
  // Where the payer is found (nullptr: PayerContextSource()).
  IPayerContextSource* PayerSource = nullptr;

  TTypFormularzaPrzelewuPodatkowego TypFormularza() const { return FTypFormularza; }
  void SetTypFormularza(TTypFormularzaPrzelewuPodatkowego value) { FTypFormularza = value; }
  // The enumeration name; an unknown name leaves the type as it was.
  std::string TypFormularzaStr() const { return kTypyFormularzy[static_cast<int>(FTypFormularza)].Name; }
  void SetTypFormularzaStr(std::string_view name);
  std::string SymbolFormularza() const { return Info().SymbolFormularza; }
  TTypKontaPrzelewuPodatkowego TypKonta() const { return Info().TypKonta; }
  std::string TypOkresu() const { return Info().TypOkresu; }
  // The liability text: the same value as Opis.
  const std::string& Zobowiazanie() const { return Opis; }
  void SetZobowiazanie(std::string_view value) { Opis = std::string(value); }
  const std::string& KodUrzedu() const { return FKodUrzedu; }
  // Stores the code and, when the definitions database has that office, takes its name and the account of
  // TypKonta (so the form type is set first). Looked up with the code as a bound parameter.
  void SetKodUrzedu(std::string_view code);

  // The payer from the company or owner of ContextID (see the source file for the rules) and the payee
  // from its tax office.
  void LoadContext() override;
  std::string GetFormID() const override { return "PrzelewPodatki_2"; }
  std::string GetCaption() const override { return "Przelew na podatek"; }
  void FillForm(OXNFormReportData& report) override;

 private:
  const TTypFormularzaInfo& Info() const { return kTypyFormularzy[static_cast<int>(FTypFormularza)]; }
  // NazwaOdbiorcy and, for a tax office account of TypKonta, RachunekOdbiorcy.
  void TakeOffice(const TDaneUrzedu& office);

  TTypFormularzaPrzelewuPodatkowego FTypFormularza = TTypFormularzaPrzelewuPodatkowego::tfppUnknown;
  std::string FKodUrzedu;
};

}  // namespace kv
