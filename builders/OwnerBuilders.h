// The builders of a business owner's declarations: the monthly advance declarations PIT-5 and PIT-5L, the
// annual returns PIT-36 and PIT-36L with their PIT/B appendices, and the lump-sum return PIT-28 with its
// PIT-28A and PIT-28B appendices. They read the owner's shares through the owner aggregator and the owner's
// ZUS and advance records through the document context. Registered by DeclarationBuilders.h; the filled
// form finds them by "T" + ReportID + "_Builder". GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "builders/DeclarationBuilders.h"

namespace kv {

class TOwnerAggregator;

// An owner builder with the owner aggregator, made on first use and kept, closed, between fills.
class TOwnerAggregatorBuilder : public TOwnerFormsBuilder {
 public:
  using TOwnerFormsBuilder::TOwnerFormsBuilder;
  ~TOwnerAggregatorBuilder() override;

  // nullptr before the first fill.
  TOwnerAggregator* Aggregator() const { return FAgr.get(); }
  int Year() const;
  int Month() const;
  void CloseAggregator();

 protected:
  TOwnerAggregator& EnsureAggregator();

  std::unique_ptr<TOwnerAggregator> FAgr;
};

// ---- PIT-5 / PIT-5L --------------------------------------------------------------------------------------

class TPIT5_Builder : public TOwnerAggregatorBuilder {
 public:
  using TOwnerAggregatorBuilder::TOwnerAggregatorBuilder;
  // Opens the owner's shares over the months 1 to Month of Year and calculates.
  void OpenMonth(int year, int month);
};

// The fill of "PIT5_15" and "PIT5L_3": up to four business lines, the advances of the previous month's
// declaration of the same ReportID, the ZUS contributions since January.
class TPIT5_G1_Builder : public TPIT5_Builder {
 public:
  using TPIT5_Builder::TPIT5_Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// ---- the annual returns ------------------------------------------------------------------------------------

// The annual base: the ZUS contributions of the year and the owner aggregator opened for the year.
class TPITRoczny_Builder : public TOwnerAggregatorBuilder {
 public:
  using TOwnerAggregatorBuilder::TOwnerAggregatorBuilder;
  // Opens the owner's shares over the year, lump-sum figures as asked, and calculates.
  void OpenYear(int year, bool ryczalt);

 protected:
  // The ZUS step: "ZUSSpoleczne" and "ZUSZdrowotne" (or "Zdrowotne") of the year's records.
  void FillZUS(OXNFormReportData& form, int year);
};

// PIT-36 and PIT-36L, both generations: ZUS, the advances (from the monthly declarations on "PIT36_10" and
// "PIT36L_3", from the advance records on every later version), the PIT/B lines.
class TPIT36_Builder : public TPITRoczny_Builder {
 public:
  using TPITRoczny_Builder::TPITRoczny_Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// PIT-28 with PIT-28A and PIT-28B: ZUS, the businesses by lump-sum rate, the monthly lump-sum advances.
class TPIT28_G1_Builder : public TPITRoczny_Builder {
 public:
  using TPITRoczny_Builder::TPITRoczny_Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// The parameters of an annual version: where the advances come from (the ReportID of the monthly
// declarations, or empty for the advance records) and where the PIT/B lines go (the appendix ReportID and
// tag, and whether the first group stands on the return itself); for PIT-28 the appendix ReportIDs.
struct TAnnualVersion {
  const char* ReportID;
  const char* AdvancesReportID;  // "" : the advance records
  const char* PITBStr;
  const char* PITBTag;
  bool FirstGroupOnReturn;
};
const std::vector<TAnnualVersion>& PIT36Versions();

struct TPIT28Version {
  const char* ReportID;
  const char* PIT28AStr;
  const char* PIT28BStr;
};
const std::vector<TPIT28Version>& PIT28Versions();

// The lump-sum rates: the rate node and the PIT-28A and PIT-28B fields that take it.
struct TLumpSumRateField {
  const char* Rate;
  const char* PIT28A;
  const char* PIT28B;
};
const std::vector<TLumpSumRateField>& LumpSumRateFields();

// ---- registration ----------------------------------------------------------------------------------------

// The PIT-5, PIT-36 and PIT-28 names in registration order, and their registration.
const std::vector<TDeclarationBuilderName>& OwnerBuilderNames();
void RegisterOwnerBuilders(TFormBuilders& registry);

}  // namespace kv
