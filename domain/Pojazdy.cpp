// The cars, mileage rates, logs and trips (Pojazdy.h).
#include "domain/Pojazdy.h"

#include "core/Formats.h"
#include "domain/DomainServices.h"

namespace kv {

// Every member here is stored under its own name. TypPojazdu is declared with the type name
// TTypPojazduOsobowego, so its value is held as that enumeration.
void TSamochodOsobowy::DeclareProperties(OXNProperties<TSamochodOsobowy>& p) {
  p.Member("Nazwa", &TSamochodOsobowy::FNazwa);
  p.Member("NumerRejestracyjny", &TSamochodOsobowy::FNumerRejestracyjny);
  p.Member("TypPojazdu", &TSamochodOsobowy::FTypPojazdu).As("TTypPojazduOsobowego");
  p.Member("Pojemnosc", &TSamochodOsobowy::FPojemnosc);
}

void TStawkaPrzebiegu::DeclareProperties(OXNProperties<TStawkaPrzebiegu>& p) {
  using C = TStawkaPrzebiegu;
  p.Member("StartDate", &C::FStartDate).As("TDate");
  p.Member("EndDate", &C::FEndDate).As("TDate");
  p.Member("StawkaDo900", &C::FStawkaDo900);
  p.Member("StawkaPonad900", &C::FStawkaPonad900);
  p.Member("StawkaMotocykl", &C::FStawkaMotocykl);
  p.Member("StawkaMotorower", &C::FStawkaMotorower);
  // The Str and Val entries are read-only, computed from FStartDate and FEndDate on each read. The
  // Str texts leave an open end empty. The Val dates put a fixed far date in place of the open
  // end.
  p.Property("StartDateStr", &C::GetStartDateStr);
  p.Property("EndDateStr", &C::GetEndDateStr);
  p.Property("StartDateVal", &C::GetStartDateVal).As("TDate");
  p.Property("EndDateVal", &C::GetEndDateVal).As("TDate");
}

// A date of 0 marks an open end, so it gives the empty text and not the text of date 0.
std::string TStawkaPrzebiegu::GetStartDateStr() const { return FStartDate == 0 ? std::string() : DateToStr(FStartDate); }
std::string TStawkaPrzebiegu::GetEndDateStr() const { return FEndDate == 0 ? std::string() : DateToStr(FEndDate); }
// The far dates let TestDate compare plainly with no case for 0. For example, with start 0 and end
// 2008-12-31, 2008-06-15 compares as 1900-01-01 <= d <= 2008-12-31 and is covered.
TDate TStawkaPrzebiegu::GetStartDateVal() const { return FStartDate == 0 ? EncodeDate(1900, 1, 1) : FStartDate; }
TDate TStawkaPrzebiegu::GetEndDateVal() const { return FEndDate == 0 ? EncodeDate(3000, 1, 1) : FEndDate; }

// Both ends are included. A period whose start lies after its end covers no date.
bool TStawkaPrzebiegu::TestDate(TDate date) const { return GetStartDateVal() <= date && date <= GetEndDateVal(); }

double TStawkaPrzebiegu::StawkaDla(TTypPojazduOsobowego typ) const {
  switch (typ) {
    case TTypPojazduOsobowego::tpoDo900: return FStawkaDo900;
    case TTypPojazduOsobowego::tpoPonad900: return FStawkaPonad900;
    case TTypPojazduOsobowego::tpoMotocykl: return FStawkaMotocykl;
    case TTypPojazduOsobowego::tpoMotorower: return FStawkaMotorower;
  }
  // Reached only by a value outside the four named types; such a value gets a rate of 0.
  return 0;
}

void TPojazdPrzebiegi::DeclareProperties(OXNProperties<TPojazdPrzebiegi>& p) {
  p.Member("PojazdID", &TPojazdPrzebiegi::FPojazdID);
  p.Member("Stawka", &TPojazdPrzebiegi::FStawka);
  p.Property("PojazdStr", &TPojazdPrzebiegi::GetPojazdStr);
}

TSamochodOsobowy* TPojazdPrzebiegi::Pojazd() const {
  // The dynamic_cast also gives nullptr when the ID finds a node of another class, so callers need
  // only one null check.
  return dynamic_cast<TSamochodOsobowy*>(FindNodeQuietly(*this, FPojazdID.ID()));
}

std::string TPojazdPrzebiegi::GetPojazdStr() const {
  // A car deleted since gives the empty text, as an empty reference does: raising here made the month's
  // mileage list and its delete prompt unusable.
  const TSamochodOsobowy* car = Pojazd();
  return car ? car->FNazwa : std::string();
}

void TPrzebiegPojazdu::DeclareProperties(OXNProperties<TPrzebiegPojazdu>& p) {
  using C = TPrzebiegPojazdu;
  p.Member("Data", &C::FData).As("TDate");
  p.Member("Opis", &C::FOpis);
  p.Member("Cel", &C::FCel);
  p.Member("Przebieg", &C::FPrzebieg);
  p.Member("Wartosc", &C::FWartosc);
  p.Member("Uwagi", &C::FUwagi);
}

}  // namespace kv
