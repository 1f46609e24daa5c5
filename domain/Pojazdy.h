// The mileage record of private cars used for the business: the cars (TSamochodOsobowy, in the company's
// section "Pojazdy"), the per-kilometre rates by period and vehicle type (TStawkaPrzebiegu, in the root
// section "StawkiPrzebiegu"), and in each ledger month's section "Przebiegi" one log per car
// (TPojazdPrzebiegi) holding the month's trips (TPrzebiegPojazdu). GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "core/Formats.h"
#include "domain/DomainEnums.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"
#include "domain/Adres.h"

namespace kv {

class TSamochodOsobowy : public TAdres {
  OXN_CLASS(TSamochodOsobowy, TAdres)

 public:
  std::string FNazwa, FNumerRejestracyjny;
  TTypPojazduOsobowego FTypPojazdu = TTypPojazduOsobowego::tpoDo900;
  double FPojemnosc = 0;

  static void DeclareProperties(OXNProperties<TSamochodOsobowy>& p);
  std::string GetNodeDescription() const override { return FNazwa; }
};

// The rates per kilometre of one period; a date of 0 leaves that end open.
class TStawkaPrzebiegu : public TNode {
  OXN_CLASS(TStawkaPrzebiegu, TNode)

 public:
  TDate FStartDate = 0, FEndDate = 0;
  double FStawkaDo900 = 0, FStawkaPonad900 = 0, FStawkaMotocykl = 0, FStawkaMotorower = 0;

  static void DeclareProperties(OXNProperties<TStawkaPrzebiegu>& p);
  std::string GetNodeDescription() const override { return GetStartDateStr() + " - " + GetEndDateStr(); }

  std::string GetStartDateStr() const;
  std::string GetEndDateStr() const;
  // 1900-01-01 for an open start, 3000-01-01 for an open end.
  TDate GetStartDateVal() const;
  TDate GetEndDateVal() const;
  // Whether the period covers Date, both ends included; a month is covered when its first day is.
  bool TestDate(TDate date) const;
  bool TestMonth(int year, int month) const { return TestDate(EncodeDate(year, month, 1)); }
  // The rate for a vehicle of that type.
  double StawkaDla(TTypPojazduOsobowego typ) const;
};

// One car's mileage log of one month.
class TPojazdPrzebiegi : public TNode {
  OXN_CLASS(TPojazdPrzebiegi, TNode)

 public:
  OXNNodeRef FPojazdID{this};
  double FStawka = 0;

  static void DeclareProperties(OXNProperties<TPojazdPrzebiegi>& p);
  std::string GetNodeDescription() const override { return GetPojazdStr(); }

  // The car's Nazwa; the empty text for an empty reference and for a car deleted since.
  std::string GetPojazdStr() const;
  // The car; nullptr when it is missing.
  TSamochodOsobowy* Pojazd() const;
};

// One trip.
class TPrzebiegPojazdu : public TNode {
  OXN_CLASS(TPrzebiegPojazdu, TNode)

 public:
  TDate FData = 0;
  std::string FOpis, FCel;
  double FPrzebieg = 0, FWartosc = 0;
  std::string FUwagi;

  static void DeclareProperties(OXNProperties<TPrzebiegPojazdu>& p);
  std::string GetNodeDescription() const override { return "Przebieg z " + DateToStr(FData); }
};

}  // namespace kv
