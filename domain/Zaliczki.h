// The records of monthly or quarterly income-tax advances an owner keeps, one per settled period:
// TPITZaliczka (tax scale or linear rate, under the owner's "PITZaliczki") and TRyczaltZaliczka (lump sum,
// under "RyczaltZaliczki"), both derived from TZaliczkaNaPodatek, which holds the period. The declaration
// builders fill them and read them back. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "domain/DomainEnums.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"

namespace kv {

class TZaliczkaNaPodatek : public TNode {
  OXN_CLASS_NOCTOR(TZaliczkaNaPodatek, TNode)

 public:
  int32_t FRok = 0;
  int32_t FMiesiac = 0;

  static void DeclareProperties(OXNProperties<TZaliczkaNaPodatek>& p);

  // A new record is for today's month from the 25th on, for the previous month before it.
  void InitNewNode() override;
  // "2011/03"; "03".
  std::string GetRokMiesiac() const { return std::to_string(FRok) + "/" + GetMiesiacStr(); }
  std::string GetMiesiacStr() const;

 protected:
  explicit TZaliczkaNaPodatek(IDBTree* tree, const OXNClass& cls) : TNode(tree, cls) {}
};

class TPITZaliczka : public TZaliczkaNaPodatek {
  OXN_CLASS(TPITZaliczka, TZaliczkaNaPodatek)

 public:
  // The amounts in their published order (Przychod ... SumaZaliczekOdPoczatkuRoku).
  static constexpr int kAmounts = 24;
  static const char* const kAmountNames[kAmounts];
  TTypPodatkuPIT FTypPodatku = TTypPodatkuPIT::tzpSkala;
  TOkresZaliczkiPIT FOkresZaliczki = TOkresZaliczkiPIT::ozpMiesiac;
  double FAmount[kAmounts] = {};

  static void DeclareProperties(OXNProperties<TPITZaliczka>& p);

  std::string GetNodeDescription() const override { return "Zaliczka PIT za " + GetRokMiesiac(); }
};

class TRyczaltZaliczka : public TZaliczkaNaPodatek {
  OXN_CLASS(TRyczaltZaliczka, TZaliczkaNaPodatek)

 public:
  static constexpr int kAmounts = 13;
  double FAmount[kAmounts] = {};  // SpoleczneDoOdliczenia ... ZaliczkaDoWplaty
  std::string FUwagi;
  TOkresZaliczkiRyczalt FOkresZaliczki = TOkresZaliczkiRyczalt::ozrMiesiac;
  OXNDataTree FPrzychody{this};  // revenue by lump-sum rate

  static void DeclareProperties(OXNProperties<TRyczaltZaliczka>& p);

  std::string GetNodeDescription() const override { return "Zaliczka Ryczałt za " + GetRokMiesiac(); }
};

}  // namespace kv
