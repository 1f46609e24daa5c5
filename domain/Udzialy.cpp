// Owners and shares (Udzialy.h).
#include "domain/Udzialy.h"

#include <cstdio>

#include "core/Clock.h"
#include "core/Formats.h"
#include "domain/DomainServices.h"
#include "domain/Ewidencje.h"
#include "domain/Zaliczki.h"
#include "engine/OXNClassInfo.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"

namespace kv {

// ---- TUdzialowiec -----------------------------------------------------------------------------------------------

void TUdzialowiec::DeclareProperties(OXNProperties<TUdzialowiec>& p) {
  using U = TUdzialowiec;
  p.Member("NazwaOrganuRejestrowego", &U::FNazwaOrganuRejestrowego);
  p.Member("NazwaRejestru", &U::FNazwaRejestru);
  p.Member("NumerUprawnienia", &U::FNumerUprawnienia);
  p.Member("NumerWpisuDoRejestru", &U::FNumerWpisuDoRejestru);
  p.Member("DataWpisuDoRejestru", &U::FDataWpisuDoRejestru).As("TDate");
  p.Member("PrzelewZAdresem", &U::FPrzelewZAdresem);
  // UlgaPodatkowa is also known by the alias UP.
  p.Member("UlgaPodatkowa", &U::FUlgaPodatkowa).Alias("UP").Default(true);
  p.Member("Klient", &U::FKlient).Default(true);
  p.Property("UdzialyWFirmachIDS", &U::GetUdzialyWFirmachIDS);
}

// The base initialisation runs first, so these three assignments override whatever it set for a
// new node.
void TUdzialowiec::InitNewNode() {
  TOsobaFizyczna::InitNewNode();
  FPrzelewZAdresem = false;
  FUlgaPodatkowa = true;
  FKlient = false;
}

void TUdzialowiec::CreateSections() {
  CreateSection("Forms", TForms::StaticClass());
  CreateSection("Udziały", TUdzialy::StaticClass());
  CreateSection("Notes", TNotes::StaticClass());
  CreateSection("SkladkiZUS", TSkladkiZUS::StaticClass());
  CreateSection("Tasks", TTasks::StaticClass());
  // The document archive section is created by class ID through CreateUnitSection, not from a
  // class like the other sections.
  CreateUnitSection(*this, "DocArch", kArchiveSectionClassID);
  CreateSection("RyczaltZaliczki", TRyczaltZaliczki::StaticClass());
  CreateSection("PITZaliczki", TPITZaliczki::StaticClass());
}

// Builds a node set of this shareholder's "Udziały" children of class TUdzial. It joins, with no
// separator, the GUID texts of the companies those shares point to. For example, two shares with
// companies A and B give A's GUID text followed directly by B's. A share with an empty company
// reference adds nothing.
std::string TUdzialowiec::GetUdzialyWFirmachIDS() const {
  TBaseDBTree& tree = DomainTree(*this, "TUdzialowiec.UdzialyWFirmachIDS");
  std::unique_ptr<TNodeSet> shares =
      TNodeSet::CreateChildren(&tree, const_cast<TUdzialowiec*>(this), "Udziały", &TUdzial::StaticClass());
  std::string ids;
  for (int i = 0; i < shares->Count(); ++i) {
    const auto* share = dynamic_cast<const TUdzial*>(shares->GetVisibleNode(i));
    if (share != nullptr && !share->FCompany.IsNil()) ids += GUIDToString(share->FCompany.ID());
  }
  return ids;
}

// ---- TUdzial --------------------------------------------------------------------------------------------------------

void TUdzial::DeclareProperties(OXNProperties<TUdzial>& p) {
  p.Member("Company", &TUdzial::FCompany);
  p.Member("StartDate", &TUdzial::FStartDate).As("TDate");
  p.Member("EndDate", &TUdzial::FEndDate).As("TDate");
  p.Member("Share", &TUdzial::FShare);
  p.Property("ShareStr", &TUdzial::GetShareStr);
  p.Property("StartDateStr", &TUdzial::GetStartDateStr);
  p.Property("EndDateStr", &TUdzial::GetEndDateStr);
  p.Property("StartDateVal", &TUdzial::GetStartDateVal).As("TDate");
  p.Property("EndDateVal", &TUdzial::GetEndDateVal).As("TDate");
  p.Property("Nazwa", &TUdzial::GetNazwa);
  p.Property("NIP", &TUdzial::GetNIP);
  p.Property("REGON", &TUdzial::GetREGON);
  p.Property("MiejsceProwadzenia", &TUdzial::GetMiejsceProwadzenia);
  p.Property("Now", &TUdzial::GetNow);
  p.Property("Now100Percent", &TUdzial::GetNow100Percent);
}

void TUdzial::DefineNotificationPaths(OXNClassInfo& info) {
  info.AddNotificationPath().ParentClass = &TUdzialowiec::StaticClass();
}

TKlient* TUdzial::Firma() const { return dynamic_cast<TKlient*>(FindNodeQuietly(*this, FCompany.ID())); }

// Formats with two decimals and then replaces the '.' with the configured decimal separator. For
// example, 12.5 gives "12.50", then "12,50 %" with a comma separator.
std::string TUdzial::GetShareStr() const {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", FShare);
  std::string s = text;
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s + " %";
}

// The same open-end convention as the mileage rates: 0 gives the empty text, and the Val dates put
// 1900-01-01 and 3000-01-01 in its place.
std::string TUdzial::GetStartDateStr() const { return FStartDate == 0 ? std::string() : DateToStr(FStartDate); }
std::string TUdzial::GetEndDateStr() const { return FEndDate == 0 ? std::string() : DateToStr(FEndDate); }
TDate TUdzial::GetStartDateVal() const { return FStartDate == 0 ? EncodeDate(1900, 1, 1) : FStartDate; }
TDate TUdzial::GetEndDateVal() const { return FEndDate == 0 ? EncodeDate(3000, 1, 1) : FEndDate; }

std::string TUdzial::GetNazwa() const {
  // Each company figure gives the empty text when the referenced company cannot be found.
  const TKlient* firm = Firma();
  return firm ? firm->FNazwa : std::string();
}

std::string TUdzial::GetNIP() const {
  const TKlient* firm = Firma();
  return firm ? firm->FNIP : std::string();
}

std::string TUdzial::GetREGON() const {
  const TKlient* firm = Firma();
  return firm ? firm->FRegon : std::string();
}

// Produces "Kod Poczta, Ulica Dom", with "/Lokal" appended only when Lokal is non-empty. For
// example, Dom "5" and Lokal "12" end the text with "5/12".
std::string TUdzial::GetMiejsceProwadzenia() const {
  const TKlient* firm = Firma();
  if (firm == nullptr) return {};
  std::string s = firm->FKod + " " + firm->FPoczta + ", " + firm->FUlica + " " + firm->FDom;
  if (!firm->FLokal.empty()) s += "/" + firm->FLokal;
  return s;
}

// True when today falls within the share's period, both ends included. Open ends count as
// 1900-01-01 and 3000-01-01 through the Val getters.
bool TUdzial::GetNow() const {
  const TDate today = Today();
  return today >= GetStartDateVal() && today <= GetEndDateVal();
}

}  // namespace kv
