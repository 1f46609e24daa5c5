// The transfer orders: the form-type table, the payer and payee of a tax transfer order, and the filling of
// the two order definitions.
#include "catalogue/Przelew.h"

#include <utility>

#include "catalogue/DefinitionsDatabase.h"
#include "catalogue/FormReports.h"
#include "domain/Klient.h"
#include "domain/Udzialy.h"
#include "filled/FormReportData.h"
#include "nodesets/DBTree.h"

namespace kv {

using enum TTypKontaPrzelewuPodatkowego;

// Indexed by the enumeration's value, so its 22 entries follow the enumerators in order. Name is
// the text SetTypFormularzaStr matches. Entry 0 has no account type, so TakeOffice leaves the
// payee's account alone for an unknown form type.
const TTypFormularzaInfo kTypyFormularzy[22] = {
    {"tfppUnknown", "", tkppUnknown, ""},        {"tfppPIT5", "PIT-36", tkppUSPIT, "M"},
    {"tfppPIT5L", "PIT-36L", tkppUSPIT, "M"},    {"tfppPIT5K", "PIT-36", tkppUSPIT, "K"},
    {"tfppPIT5LK", "PIT-36L", tkppUSPIT, "K"},   {"tfppPIT4", "PIT-4R", tkppUSPIT, "M"},
    {"tfppPIT36", "PIT-36", tkppUSPIT, "R"},     {"tfppPIT36L", "PIT-36L", tkppUSPIT, "R"},
    {"tfppPIT37", "PIT-37", tkppUSPIT, "R"},     {"tfppPIT38", "PIT-38", tkppUSPIT, "R"},
    {"tfppPIT28", "PIT-28", tkppUSPIT, "R"},     {"tfppRyczalt", "PPE", tkppUSPIT, "M"},
    {"tfppPCC3", "PCC-3", tkppUSPIT, "J"},       {"tfppPCC2", "PCC-2", tkppUSPIT, "M"},
    {"tfppCIT2", "CIT-8", tkppUSCIT, "M"},       {"tfppCIT8", "CIT-8", tkppUSCIT, "R"},
    {"tfppVAT7", "VAT-7", tkppUSVAT, "M"},       {"tfppVAT7K", "VAT-7K", tkppUSVAT, "K"},
    {"tfppVAT7D", "VAT-7D", tkppUSVAT, "K"},     {"tfppPIT39", "PIT-39", tkppUSPIT, "R"},
    {"tfppVAT8", "VAT-8", tkppUSVAT, "M"},       {"tfppVAT9", "VAT-9", tkppUSVAT, "J"},
};

namespace {

// The source installed through InstallPayerContextSource, changed only by ExchangePayerSource;
// nullptr makes PayerContextSource fall back to the books' source.
IPayerContextSource* gPayerSource = nullptr;

// Swaps in the new source and returns the previous one, so the scope's installer can put it back.
IPayerContextSource* ExchangePayerSource(IPayerContextSource* source) noexcept {
  return std::exchange(gPayerSource, source);
}

// A null office gives nullopt, so the payer has no office and LoadContext leaves the payee as it
// was.
std::optional<TDaneUrzedu> OfficeData(const TUrzadSkarbowy* office) {
  if (!office) return std::nullopt;
  return TDaneUrzedu{office->FNazwa, office->FKontoCIT, office->FKontoPIT, office->FKontoVAT};
}

}  // namespace

TScopedInstall<IPayerContextSource*> InstallPayerContextSource(IPayerContextSource* source) {
  return TScopedInstall<IPayerContextSource*>(&ExchangePayerSource, source);
}

IPayerContextSource& PayerContextSource() {
  // Function-local static, built on the first call. It is used only while no source is installed.
  static TBooksPayerSource books;
  return gPayerSource ? *gPayerSource : books;
}

// A null tree or an empty ID gives nullopt at once. Otherwise the walk starts at the node and goes
// up through its parents. The first node that is a TKlient or a TUdzialowiec gives the payer, and
// TKlient is tried first. The walk ends with nullopt when GetNode finds nothing or a node has an
// empty parent ID.
std::optional<TPayerContext> TBooksPayerSource::FindPayer(TBaseDBTree* tree, const TGUID& contextID) {
  if (!tree || contextID.IsEmpty()) return std::nullopt;
  for (TNode* node = tree->GetNode(contextID, false, true); node;) {
    if (const auto* k = dynamic_cast<const TKlient*>(node)) {
      TPayerContext c;
      c.Kind = TPayerContext::TKind::Company;
      c.Nazwa = k->FNazwa;
      c.Adres = k->GetAdres();
      c.BankNumerRachunku = k->FBankNumerRachunku;
      c.NIP = k->FNIP;
      c.OsobaFizyczna = k->FOsobaFizyczna;
      c.UrzadSkarbowy = OfficeData(k->UrzadSkarbowyNode());
      c.OFUrzadSkarbowy = OfficeData(k->OFUrzadSkarbowyNode());
      return c;
    }
    if (const auto* u = dynamic_cast<const TUdzialowiec*>(node)) {
      TPayerContext c;
      // Only a company's record fills OsobaFizyczna and OFUrzadSkarbowy, so for an owner they keep
      // their defaults (false and nullopt).
      c.Kind = TPayerContext::TKind::Owner;
      c.Nazwa = u->GetNazwiskoImie();
      c.Adres = u->GetAdres();
      c.BankNumerRachunku = u->FBankNumerRachunku;
      c.NIP = u->FNIP;
      c.UrzadSkarbowy = OfficeData(u->UrzadSkarbowyNode());
      return c;
    }
    // A node with no parent is the top of the section, so the search stops without a payer.
    if (node->ParentID().IsEmpty()) break;
    node = tree->GetNode(node->ParentID(), false, true);
  }
  return std::nullopt;
}

// ---- the plain transfer order ----

TPrzelew::TPrzelew(TBaseDBTree* tree) : FTree(tree) {}

// Both boxes are derived from the one FPrzelew flag, so exactly one of Wplata and Przelew is
// written true.
void TPrzelew::FillForm(OXNFormReportData& report) {
  report.Fields().SetStrings("NazwaOdbiorcy", NazwaOdbiorcy);
  report.Fields().SetStrings("RachunekOdbiorcy", RachunekOdbiorcy);
  report.Fields().SetBooleans("Wplata", Wplata());
  report.Fields().SetBooleans("Przelew", Przelew());
  report.Fields().SetStrings("Waluta", Waluta);
  report.Fields().SetCurrencies("Kwota", Kwota);
  report.Fields().SetStrings("RachunekZleceniodawcy", RachunekZleceniodawcy);
  report.Fields().SetStrings("NazwaZleceniodawcy1", NazwaZleceniodawcy);
  report.Fields().SetStrings("Tytulem1", Opis);
  report.Fields().SetDates("Data", Data);
}

std::unique_ptr<OXNFormReportData> TPrzelew::MakeForm(OXNFormReports& catalogue) {
  // The context is loaded before the form exists, so FillForm writes the values LoadContext may
  // have set.
  LoadContext();
  std::unique_ptr<OXNFormReportData> form = catalogue.GetInstance(GetFormID(), "PRZELEWINT", FTree);
  // The report is started before the fields are written, and FillForm then writes into it.
  form->CreateNewReport();
  FillForm(*form);
  return form;
}

void TPrzelew::Show(OXNFormReports& catalogue, const TShowFormWindow& showWindow) {
  std::unique_ptr<OXNFormReportData> form = MakeForm(catalogue);
  // Without a window callback the form is destroyed when Show returns, because nothing takes the
  // unique_ptr.
  if (showWindow) showWindow(std::move(form), GetCaption());
}

// ---- the tax transfer order ----

void TPrzelewPodatkowy::SetTypFormularzaStr(std::string_view name) {
  // Linear search over the whole table. The names are distinct, so at most one index matches. An
  // unmatched name assigns nothing.
  for (int i = 0; i < 22; ++i)
    if (name == kTypyFormularzy[i].Name) FTypFormularza = static_cast<TTypFormularzaPrzelewuPodatkowego>(i);
}

void TPrzelewPodatkowy::TakeOffice(const TDaneUrzedu& office) {
  NazwaOdbiorcy = office.Nazwa;
  // The account follows the form type's table entry. For example, tfppVAT7K has tkppUSVAT and
  // takes KontoVAT. The ZUS account types and tkppUnknown reach the default and keep the previous
  // account.
  switch (TypKonta()) {
    case tkppUSCIT: RachunekOdbiorcy = office.KontoCIT; break;
    case tkppUSPIT: RachunekOdbiorcy = office.KontoPIT; break;
    case tkppUSVAT: RachunekOdbiorcy = office.KontoVAT; break;
    default: break;  // no tax office account: the payee's account stays as it was
  }
}

void TPrzelewPodatkowy::SetKodUrzedu(std::string_view code) {
  FKodUrzedu = std::string(code);
  // The code is stored even when the look-up finds nothing, and then the payee is unchanged. The
  // account chosen depends on the form type current at the time of the call.
  if (std::optional<TTaxOfficeRecord> r = LookUpTaxOffice(DefinitionsDatabase, code))
    TakeOffice({r->Nazwa, r->KontoCIT, r->KontoPIT, r->KontoVAT});
}

// The payer: a company always; an owner only while no office code was set (by the script). The office of a
// company that is a natural person depends on the tax: its personal office for income taxes (types 1 to 12
// and 19), the company's office for the others (13 to 18, 20, 21), none for an unknown type.
void TPrzelewPodatkowy::LoadContext() {
  // Precedence: the order's own PayerSource, then the installed source, then the books'.
  IPayerContextSource& source = PayerSource ? *PayerSource : PayerContextSource();
  std::optional<TPayerContext> payer = source.FindPayer(Tree(), ContextID);
  // Without a payer nothing changes, and the order keeps whatever the script or caller set.
  if (!payer) return;
  const std::optional<TDaneUrzedu>* office = nullptr;
  // An owner's order whose office code was already set keeps all its fields. Neither the payer nor
  // the payee is overwritten.
  if (payer->Kind == TPayerContext::TKind::Owner && !FKodUrzedu.empty()) return;
  NazwaZleceniodawcy = payer->Nazwa + ", " + payer->Adres;
  RachunekZleceniodawcy = payer->BankNumerRachunku;
  Identyfikator = payer->NIP;
  // Always "N", because Identyfikator is always the payer's NIP here.
  TypIdentyfikatora = "N";
  if (payer->Kind == TPayerContext::TKind::Company && payer->OsobaFizyczna) {
    const int type = static_cast<int>(FTypFormularza);
    // For a natural-person company, tfppPIT37 (8) or tfppPIT39 (19) takes the personal office, and
    // tfppVAT7 (16) takes the company's office. tfppUnknown (0) leaves office null, so only the
    // payer fields are filled.
    if ((type >= 1 && type <= 12) || type == 19)
      office = &payer->OFUrzadSkarbowy;
    else if (type != 0)
      office = &payer->UrzadSkarbowy;
  } else {
    // An owner, or a company that is not a natural person, always uses UrzadSkarbowy, whatever the
    // form type, including 0.
    office = &payer->UrzadSkarbowy;
  }
  // The chosen office may be absent from the record. Then the payee stays as it was, for example
  // as set earlier by SetKodUrzedu.
  if (office && office->has_value()) TakeOffice(**office);
}

void TPrzelewPodatkowy::FillForm(OXNFormReportData& report) {
  // Unlike the plain order, this form gets no Waluta. The payment title goes out only once, as
  // Zobowiazanie.
  report.Fields().SetStrings("NazwaOdbiorcy", NazwaOdbiorcy);
  report.Fields().SetStrings("RachunekOdbiorcy", RachunekOdbiorcy);
  // The tax order's two boxes take the negated values.
  report.Fields().SetBooleans("Wplata", !Wplata());
  report.Fields().SetBooleans("Przelew", !Przelew());
  report.Fields().SetCurrencies("Kwota", Kwota);
  report.Fields().SetStrings("RachunekZleceniodawcy", RachunekZleceniodawcy);
  report.Fields().SetStrings("NazwaZleceniodawcy1", NazwaZleceniodawcy);
  report.Fields().SetDates("Data", Data);
  report.Fields().SetStrings("ID", Identyfikator);
  report.Fields().SetStrings("TypID", TypIdentyfikatora);
  // Two-digit year: 2024 gives 24, while 7 or 99 are written as they are.
  report.Fields().SetIntegers("Rok", Rok >= 100 ? Rok % 100 : Rok);
  report.Fields().SetStrings("TypOkresu", TypOkresu());
  report.Fields().SetIntegers("NumerOkresu1", NumerOkresu1);
  report.Fields().SetIntegers("NumerOkresu2", NumerOkresu2);
  report.Fields().SetStrings("SymbolFormularza", SymbolFormularza());
  report.Fields().SetStrings("Zobowiazanie", Zobowiazanie());
}

}  // namespace kv
