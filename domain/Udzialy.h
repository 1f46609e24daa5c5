// Owners and their shares: an owner (TUdzialowiec) is a natural person holding shares in companies and
// filing his own declarations; each share (TUdzial, under the owner's "Udziały" section) links him to one
// company for a period with a percentage. The owner income aggregator reads StartDateVal, EndDateVal and
// Firma of each share. GUI thread only.
#pragma once

#include <string>

#include "domain/Klient.h"

namespace kv {

class TUdzialowiec : public TOsobaFizyczna {
  OXN_CLASS(TUdzialowiec, TOsobaFizyczna)

 public:
  std::string FNazwaOrganuRejestrowego, FNazwaRejestru, FNumerUprawnienia, FNumerWpisuDoRejestru;
  TDate FDataWpisuDoRejestru = 0;
  bool FPrzelewZAdresem = false;
  bool FUlgaPodatkowa = false;
  bool FKlient = false;

  static void DeclareProperties(OXNProperties<TUdzialowiec>& p);

  void InitNewNode() override;
  void CreateSections() override;
  // The company IDs of the owner's shares, in the shares' order, each as its 38-character GUID text.
  std::string GetUdzialyWFirmachIDS() const;
};

class TUdzial : public TNode {
  OXN_CLASS(TUdzial, TNode)

 public:
  OXNNodeRef FCompany{this};
  TDate FStartDate = 0;
  TDate FEndDate = 0;
  double FShare = 0;

  static void DeclareProperties(OXNProperties<TUdzial>& p);
  // A change of a share is reported as a change of its owner too.
  static void DefineNotificationPaths(OXNClassInfo& info);

  std::string GetNodeDescription() const override { return "Udział w " + GetNazwa(); }

  // The company, nullptr when the ID names no company (deleted, missing or of another class).
  TKlient* Firma() const;
  std::string GetShareStr() const;
  std::string GetStartDateStr() const;
  std::string GetEndDateStr() const;
  TDate GetStartDateVal() const;
  TDate GetEndDateVal() const;
  std::string GetNazwa() const;
  std::string GetNIP() const;
  std::string GetREGON() const;
  std::string GetMiejsceProwadzenia() const;
  bool GetNow() const;
  bool GetNow100Percent() const { return FShare == 100.0 && GetNow(); }
};

}  // namespace kv
