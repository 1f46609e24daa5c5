// The VAT return builders (VAT-7 monthly, VAT-7K and VAT-7D quarterly, fourteen form versions): the VAT
// aggregator opened for the return's month or quarter with the earlier months and the VAT date, the sales by
// rate and by register type and the purchases copied into the form rounded to whole złoty, and the surplus
// carried over from the newest return of the preceding period. Registered by DeclarationBuilders.h; the
// filled form finds them by "T" + ReportID + "_Builder". GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "builders/DeclarationBuilders.h"

namespace kv {

class TVATAggregator;

// The VAT aggregator of a firm's return, made on first use over the builder's database and kept, closed,
// between fills.
class TVAT7Builder : public TFirmFormsBuilder {
 public:
  using TFirmFormsBuilder::TFirmFormsBuilder;
  ~TVAT7Builder() override;

  // nullptr before the first fill and without a database.
  TVATAggregator* Aggregator() const { return FVATAggregator.get(); }
  // The period the aggregator has open (0 when none).
  int Year() const;
  int Month() const;
  int Quarter() const;

  // Opens the firm's documents of the month (with the earlier months, by VAT date) and calculates.
  void OpenMonth(int year, int month);
  // The same for the quarter.
  void OpenQuarter(int year, int quarter);
  void CloseAggregator();

 protected:
  TVATAggregator& EnsureAggregator();

  std::unique_ptr<TVATAggregator> FVATAggregator;
};

// The one fill routine of every version; the period comes from OpenDeclarationPeriod.
class TVAT7_G1_Builder : public TVAT7Builder {
 public:
  using TVAT7Builder::TVAT7Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
  // Opens the aggregator for the form's period; empty here.
  virtual void OpenDeclarationPeriod(OXNFormReportData& form);
  // Whether the return is quarterly ("Kwartal") rather than monthly ("Miesiac").
  virtual bool Quarterly() const { return false; }

 private:
  void FillSurplus(OXNFormReportData& form);
};

// Monthly returns: the month of the form's "Rok" and "Miesiac".
class TVAT7_9_2006_Builder : public TVAT7_G1_Builder {
 public:
  using TVAT7_G1_Builder::TVAT7_G1_Builder;

 protected:
  void OpenDeclarationPeriod(OXNFormReportData& form) override;
};

// Quarterly returns: the quarter of the form's "Rok" and "Kwartal".
class TVAT7K_3_2006_Builder : public TVAT7_G1_Builder {
 public:
  using TVAT7_G1_Builder::TVAT7_G1_Builder;

 protected:
  void OpenDeclarationPeriod(OXNFormReportData& form) override;
  bool Quarterly() const override { return true; }
};

// The VAT family's versions: ReportID, quarterly or monthly, whether the import fields "SImport33a" and
// "SVImport33a" are filled.
struct TVAT7Version {
  const char* ReportID;
  bool Quarterly;
  bool Import33a;
};
const std::vector<TVAT7Version>& VAT7Versions();

// The fields a VAT return builder reads and writes on the form it fills: the period fields it reads, the
// fields it always writes (in the order it writes them), those it writes only where the form has them, and
// the field it reads from the earlier return it opens.
struct TBuilderFieldNames {
  std::vector<std::string> Reads;
  std::vector<std::string> Writes;
  std::vector<std::string> WritesWhereExist;
  std::vector<std::string> ReadsFromStored;
};
TBuilderFieldNames VAT7FieldNames(const TVAT7Version& version);

// The registered names (in registration order) and their registration: the monthly class under each
// monthly ReportID, the quarterly one under each quarterly ReportID.
const std::vector<TDeclarationBuilderName>& VAT7BuilderNames();
void RegisterVAT7Builders(TFormBuilders& registry);

}  // namespace kv
