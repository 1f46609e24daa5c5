// TDokumentKR (Dokument.h): twenty posting lines of debit account, credit account and amount, and the
// texts of their accounts.
#include <string>

#include "domain/Dokument.h"
#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "engine/OXNExcept.h"

namespace kv {

// Each posting line gets three stored fields, each under a long name and a short alias, followed
// by eight indexed text getters for that line. With kLines lines this registers 3·kLines members
// and 8·kLines texts.
void TDokumentKR::DeclareProperties(OXNProperties<TDokumentKR>& p) {
  using D = TDokumentKR;
  // The keys: "D", "C" and "K" with the line number, line by line, debit, credit, amount.
  for (int n = 1; n <= kLines; ++n) {
    const std::string line = std::to_string(n);
    // Property names count lines from 1, but the arrays are indexed from 0. So "KontoDtRef1",
    // alias "D1", binds FKontoDtRef[0].
    const size_t i = static_cast<size_t>(n - 1);
    p.Member("KontoDtRef" + line, &D::FKontoDtRef, i).Alias("D" + line);
    p.Member("KontoCtRef" + line, &D::FKontoCtRef, i).Alias("C" + line);
    p.Member("Kwota" + line, &D::FKwota, i).Alias("K" + line);
  }
  using TText = std::string (D::*)(int) const;
  static constexpr std::pair<const char*, TText> kTexts[] = {
      {"SymbolKontaDt", &D::GetSymbolKontaDt},           {"SymbolKontaCt", &D::GetSymbolKontaCt},
      {"NazwaKontaDt", &D::GetNazwaKontaDt},             {"NazwaKontaCt", &D::GetNazwaKontaCt},
      {"SciezkaKontaDt", &D::GetSciezkaKontaDt},         {"SciezkaKontaCt", &D::GetSciezkaKontaCt},
      {"SciezkaNazwKontaDt", &D::GetSciezkaNazwKontaDt}, {"SciezkaNazwKontaCt", &D::GetSciezkaNazwKontaCt}};
  // Each text name gets the 1-based line number appended, and the same number is passed to the
  // getter. For example, "NazwaKontaCt3" reads GetNazwaKontaCt(3), which CheckLine accepts.
  for (const auto& [name, getter] : kTexts)
    for (int n = 1; n <= kLines; ++n) p.Indexed(name + std::to_string(n), n, getter);
}

namespace {
// Every 1-based line argument passes through here before it becomes an array index. A line of 0 or
// kLines + 1 throws instead of reading outside the arrays.
void CheckLine(int line) {
  if (line < 1 || line > TDokumentKR::kLines) throw OXNException("TDokumentKR: numer linii poza zakresem.");
}
}  // namespace

// A nil reference gives nullptr before any lookup. A node of another class also ends as nullptr
// through the dynamic_cast.
TKonto* TDokumentKR::Konto(const OXNNodeRef& ref) const {
  if (ref.IsNil()) return nullptr;
  return dynamic_cast<TKonto*>(GetNode(ref.ID()));
}

TKonto* TDokumentKR::GetKontoDt(int line) const {
  CheckLine(line);
  return Konto(FKontoDtRef[line - 1]);
}

TKonto* TDokumentKR::GetKontoCt(int line) const {
  CheckLine(line);
  return Konto(FKontoCtRef[line - 1]);
}

// Only the account's ID is kept. The getters resolve the account from it again on every call.
void TDokumentKR::SetKontoDt(int line, const TKonto& konto) {
  CheckLine(line);
  FKontoDtRef[line - 1].SetID(konto.ID());
}

void TDokumentKR::SetKontoCt(int line, const TKonto& konto) {
  CheckLine(line);
  FKontoCtRef[line - 1].SetID(konto.ID());
}

namespace {
// The texts of a line's account; an account deleted since gives the empty text, as the office look-ups do.
const TKonto* TextAccount(const TNode& doc, const OXNNodeRef& ref) {
  // Unlike Konto, this goes through FindNodeQuietly. An empty ID, an absent node or a document
  // outside any database all give nullptr without raising.
  return dynamic_cast<const TKonto*>(FindNodeQuietly(doc, ref.ID()));
}
}  // namespace

// Each expansion defines one text getter. It checks the line, resolves that side's reference, and
// evaluates Expr (which sees the account as k) only when an account was found; otherwise it
// returns the empty string.
#define KV_KR_TEXT(Name, Refs, Expr)                                   \
  std::string TDokumentKR::Name(int line) const {                      \
    CheckLine(line);                                                   \
    const TKonto* k = TextAccount(*this, Refs[line - 1]);              \
    return k ? (Expr) : std::string();                                 \
  }
// Eight getters in all: symbol, name, path and path of names, each for the debit and the credit
// side.
KV_KR_TEXT(GetSymbolKontaDt, FKontoDtRef, k->FSymbol)
KV_KR_TEXT(GetSymbolKontaCt, FKontoCtRef, k->FSymbol)
KV_KR_TEXT(GetNazwaKontaDt, FKontoDtRef, k->FNazwa)
KV_KR_TEXT(GetNazwaKontaCt, FKontoCtRef, k->FNazwa)
KV_KR_TEXT(GetSciezkaKontaDt, FKontoDtRef, k->GetSciezka())
KV_KR_TEXT(GetSciezkaKontaCt, FKontoCtRef, k->GetSciezka())
KV_KR_TEXT(GetSciezkaNazwKontaDt, FKontoDtRef, k->GetSciezkaNazw())
KV_KR_TEXT(GetSciezkaNazwKontaCt, FKontoCtRef, k->GetSciezkaNazw())
#undef KV_KR_TEXT

}  // namespace kv
