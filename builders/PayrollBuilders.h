// The builders of the employer's payroll returns and of the statements an employer prepares for one
// employee: PIT-4 (monthly) and PIT-4R (yearly, one column a month), PIT-11 and PIT-11/8B, PIT-40 and the
// pay card. They read the firm's stored payroll lists, the employees' individual lists and the bills for
// civil contracts through the document context, with one period test for every list. Registered by
// DeclarationBuilders.h; the filled form finds them by "T" + ReportID + "_Builder". GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "builders/DeclarationBuilders.h"
#include "core/DateUtils.h"

namespace kv {

// ---- payroll documents -------------------------------------------------------------------------------------

// The ReportIDs of the stored payroll documents.
inline constexpr const char* kListaPlac1 = "ListaPłac_1";
inline constexpr const char* kListaPlac2 = "ListaPłac_2";
inline constexpr const char* kListaPlac3 = "ListaPłac_3";
inline constexpr const char* kListaPlacBezZUS = "ListaPłacBezZUS_1";
inline constexpr const char* kListaPlac1P = "ListaPłac1P_1";
inline constexpr const char* kRachunekZlecenie = "RachunekDoUmowyZlecenia_1";
inline constexpr const char* kRachunekDzielo = "RachunekDoUmowyODzielo_1";

// The payment-date field of a payroll list by its own ReportID ("DataWyplaty" for type 3,
// "DataZatwierdzenia" for types 1 and 2 and lists without contributions); nullptr for any other ReportID.
const char* PayrollDateField(std::string_view reportID);

// A period of whole days, both ends included; a stored date with a time of day counts as its day.
struct TPayrollPeriod {
  TDate First = 0;
  TDate Last = 0;
  static TPayrollPeriod Month(int year, int month);
  static TPayrollPeriod Year(int year);
  bool Contains(TDateTime date) const;
};

// Whether a stored payroll list belongs to the period: by its payment date when the firm assigns lists by
// payment date and the list's ReportID has a date field, otherwise by its "Rok" (the year of the period's
// first day) and its "Miesiac" (between the months of the period's first and last days). The individual
// list's date field is "Data". PIT-4, PIT-4R and the employee statements share it.
bool PayrollListInPeriod(OXNFormReportData& list, bool byPaymentDate, const TPayrollPeriod& period);

// ---- PIT-4 / PIT-4R ----------------------------------------------------------------------------------------

class TPIT4Builder : public TFirmFormsBuilder {
 public:
  using TFirmFormsBuilder::TFirmFormsBuilder;
};

// PIT-4 of a month ("PIT4_16", "PIT4_17"): count, income and tax of the month's lists, contract advances.
class TPIT4_16_Builder : public TPIT4Builder {
 public:
  using TPIT4Builder::TPIT4Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// PIT-4R of a year: count and tax of each month, the month's contract advances into "Zaliczki_<R>_10"
// ("PIT4R_1") or "Zaliczki_<R>_9" (every later version, decided by the form's ReportID).
class TPIT4R_1_Builder : public TPIT4Builder {
 public:
  using TPIT4Builder::TPIT4Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// The suffix of the PIT-4R field of the month's contract advances for the version.
std::string PodatekZleceniaWiersz(std::string_view reportID);

// ---- the employee statements -------------------------------------------------------------------------------

class TPIT11Builder : public TPracownikBuilder {
 public:
  using TPracownikBuilder::TPracownikBuilder;
};

// PIT-11 ("PIT11_15" ... "PIT11_19") and PIT-11/8B ("PIT118B_12", "PIT118B_14").
class TPIT118B_12_Builder : public TPIT11Builder {
 public:
  using TPIT11Builder::TPIT11Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

class TPIT40Builder : public TPracownikBuilder {
 public:
  using TPracownikBuilder::TPracownikBuilder;
};

// PIT-40 ("PIT40_13" ... "PIT40_17"): the year's sums, nothing blanked.
class TPIT40_13_Builder : public TPIT40Builder {
 public:
  using TPIT40Builder::TPIT40Builder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// The pay card ("KartaWynagrodzen_1"): one column a month, written inside one bulk-loading bracket.
class TKartaWynagrodzenBuilder : public TPracownikBuilder {
 public:
  using TPracownikBuilder::TPracownikBuilder;

 protected:
  void DoUpdateForm(OXNFormReportData& form, OXNFormActionReason reason, std::string_view changedField) override;
};

// The pay card's default payment date of a month's income: the 20th of the next month (20 January of the
// next year for December), moved to the Monday after when it falls on a Saturday or Sunday.
TDate DefaultPaymentDate(int year, int month);

// ---- registration ----------------------------------------------------------------------------------------

// The payroll and employee families' registered names, in registration order, and their registration.
const std::vector<TDeclarationBuilderName>& PayrollBuilderNames();
void RegisterPayrollBuilders(TFormBuilders& registry);

}  // namespace kv
