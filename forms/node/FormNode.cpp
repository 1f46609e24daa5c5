// The form node: its published properties with their storage keys and defaults, and the texts and totals
// the lists read from it.
#include "node/FormNode.h"

#include <cstdio>

#include "core/Formats.h"
#include "core/Money.h"
#include "engine/OXNClassInfo.h"

namespace kv {

// Member binds a published name to a field, with a setter for Year and Month. Property binds a
// name to a getter that has no field. The chained calls add the alias, description, type name or
// default of that entry.
void OXNFormNode::DeclareProperties(OXNProperties<OXNFormNode>& p) {
  using N = OXNFormNode;
  p.Member("FormContent", &N::FFormContent);
  p.Member("CreatorID", &N::FCreatorID);
  p.Member("ReportID", &N::FReportID).Alias("R").Desc("ReportID");
  p.Member("Category", &N::FCategory);
  p.Member("Symbol", &N::FSymbol).Alias("S").Desc("Symbol");
  p.Member("Description", &N::FDescription).Alias("D").Desc("Opis");
  // Year and Month go through setters so that the derived YearMonth is announced as changed too.
  p.Member("Year", &N::FYear, &N::SetYear).Alias("Y").Desc("Rok");
  p.Member("Month", &N::FMonth, &N::SetMonth).Alias("M").Desc("Miesiąc");
  p.Property("YearMonth", &N::YearMonth);
  p.Member("TagInt", &N::FTagInt).Alias("I");
  p.Member("Printed", &N::FPrinted).Alias("P");
  p.Member("PrintedDateTime", &N::FPrintedDateTime).As("TDateTime").Alias("O");
  p.Property("PrintedDateTimeStr", &N::PrintedDateTimeStr);
  p.Member("Sent", &N::FSent).Alias("T");
  p.Member("SentDateTime", &N::FSentDateTime).As("TDateTime").Alias("1");
  p.Property("SentDateTimeStr", &N::SentDateTimeStr);
  p.Member("QualifiedSignMode", &N::FQualifiedSignMode);
  p.Member("Status", &N::FStatus).Alias("2");
  p.Member("StatusOpis", &N::FStatusOpis).Alias("3");
  p.Member("RefId", &N::FRefId).Alias("4");
  p.Member("UPOReceived", &N::FUPOReceived).Alias("5");
  p.Member("UPO", &N::FUPO).Alias("6");
  p.Member("UPODate", &N::FUPODate).As("TDateTime").Alias("7");
  p.Property("UPODateTimeStr", &N::UPODateTimeStr);
  p.Member("upo_NazwaPodmiotuPrzyjmujacego", &N::Fupo_NazwaPodmiotuPrzyjmujacego).Alias("E");
  p.Member("upo_NumerReferencyjny", &N::Fupo_NumerReferencyjny).Alias("F");
  p.Member("upo_SkrotDokumentu", &N::Fupo_SkrotDokumentu).Alias("G");
  p.Member("upo_SkrotZlozonejStruktury", &N::Fupo_SkrotZlozonejStruktury).Alias("H");
  p.Member("upo_NazwaStrukturyLogicznej", &N::Fupo_NazwaStrukturyLogicznej).Alias("J");
  p.Member("upo_DataWplyniecia", &N::Fupo_DataWplyniecia).Alias("K");
  p.Member("upo_StempelCzasu", &N::Fupo_StempelCzasu).Alias("L");
  p.Member("upo_NIP1", &N::Fupo_NIP1).Alias("N");
  p.Member("upo_NIP2", &N::Fupo_NIP2).Alias("Z");
  p.Member("upo_PESEL1", &N::Fupo_PESEL1);
  p.Member("upo_PESEL2", &N::Fupo_PESEL2);
  p.Member("upo_Przyjeto", &N::Fupo_Przyjeto).Alias("U");
  p.Member("upo_DataWystawienia", &N::Fupo_DataWystawienia);
  p.Member("upo_KodUrzedu", &N::Fupo_KodUrzedu);
  p.Member("da_NIP", &N::Fda_NIP).Alias("8");
  p.Member("da_ImiePierwsze", &N::Fda_ImiePierwsze).Alias("9");
  p.Member("da_Nazwisko", &N::Fda_Nazwisko).Alias("0");
  p.Member("da_PESEL", &N::Fda_PESEL).Alias("A");
  p.Member("da_DataUrodzenia", &N::Fda_DataUrodzenia).As("TDate").Alias("B");
  p.Member("da_Kwota", &N::Fda_Kwota).Alias("C");
  p.Member("FakturaKontrahent", &N::FFakturaKontrahent);
  p.Member("FakturaKontrahentNIP", &N::FFakturaKontrahentNIP);
  p.Member("FakturaNumer", &N::FFakturaNumer);
  p.Member("FakturaDataWystawienia", &N::FFakturaDataWystawienia).As("TDate");
  p.Member("FakturaDataSprzedazy", &N::FFakturaDataSprzedazy).As("TDate");
  p.Member("FakturaSumaNetto", &N::FFakturaSumaNetto);
  p.Member("FakturaSumaVAT", &N::FFakturaSumaVAT);
  p.Property("FakturaSumaBrutto", &N::FakturaSumaBrutto);
  // These defaults must stay in step with the values InitNewNode sets.
  p.Member("FakturaWaluta", &N::FFakturaWaluta).Default("PLN");
  p.Member("FakturaKursWaluty", &N::FFakturaKursWaluty).Default(1.0);
  p.Member("FakturaDataKursuWaluty", &N::FFakturaDataKursuWaluty).As("TDate");
  p.Property("FakturaNettoWPLN", &N::FakturaNettoWPLN);
  p.Property("FakturaVATWPLN", &N::FakturaVATWPLN);
  p.Property("FakturaWartoscWPLN", &N::FakturaWartoscWPLN);
  p.Member("FakturaFormaPlatnosci", &N::FFakturaFormaPlatnosci);
  p.Member("FakturaZaplacone", &N::FFakturaZaplacone).Default(false);
  p.Member("FakturaZaplaconeKwota", &N::FFakturaZaplaconeKwota);
  p.Property("FakturaPozostajeDoZaplaty", &N::FakturaPozostajeDoZaplaty);
  p.Member("FakturaTerminZaplaty", &N::FFakturaTerminZaplaty).As("TDate");
  p.Member("FakturaDataZaplaty", &N::FFakturaDataZaplaty).As("TDate");
  p.Member("FakturaZaplataUwagi", &N::FFakturaZaplataUwagi);
}

// The base initialisation runs first, then the invoice starts unpaid in PLN at rate 1. With that
// rate the PLN totals equal the invoice's own sums.
void OXNFormNode::InitNewNode() {
  TNode::InitNewNode();
  FFakturaZaplacone = false;
  FFakturaZaplaconeKwota = 0;
  FFakturaKursWaluty = 1;
  FFakturaWaluta = "PLN";
}

void OXNFormNode::InitTransientData() {
  TNode::InitTransientData();
  FFormContent.SetDoNotCompress(true);
}

// YearMonth depends on both fields, so each setter reports it after its own field.
void OXNFormNode::SetYear(uint16_t value) {
  SetField(FYear, value, "Year");
  FieldChanged("YearMonth");
}

void OXNFormNode::SetMonth(uint16_t value) {
  SetField(FMonth, value, "Month");
  FieldChanged("YearMonth");
}

// The year goes out without padding and the month padded to two digits; for example, year 12 and
// month 4 give "12-04". The 16-byte buffer holds the longest pair of 16-bit values, "65535-65535".
std::string OXNFormNode::YearMonth() const {
  char text[16];
  std::snprintf(text, sizeof text, "%d-%.2d", FYear, FMonth);
  return text;
}

// Shows "-" unless the form is marked printed and has a non-zero time.
std::string OXNFormNode::PrintedDateTimeStr() const {
  return FPrinted && FPrintedDateTime != 0 ? DateTimeToStr(FPrintedDateTime) : "-";
}

std::string OXNFormNode::SentDateTimeStr() const {
  return FSent && FSentDateTime != 0 ? DateTimeToStr(FSentDateTime) : "-";
}

// The receipt date is shown only when the form is marked sent and the date is non-zero.
std::string OXNFormNode::UPODateTimeStr() const { return FSent && FUPODate != 0 ? DateTimeToStr(FUPODate) : "-"; }

// Each PLN amount is the stored sum times FFakturaKursWaluty, through Money::Times.
double OXNFormNode::FakturaNettoWPLN() const {
  return Money::Times(FFakturaSumaNetto, FFakturaKursWaluty, 2);
}

double OXNFormNode::FakturaVATWPLN() const { return Money::Times(FFakturaSumaVAT, FFakturaKursWaluty, 2); }

double OXNFormNode::FakturaWartoscWPLN() const {
  return Money::Times(FakturaSumaBrutto(), FFakturaKursWaluty, 2);
}

namespace {

// Adds the class only when the registry does not already know it, so repeated registration makes
// no duplicates.
template <class C>
void RegisterOnce() {
  if (!GetOXNClassInfos().FindClassInfo(C::StaticClass())) GetOXNClassInfos().Add(C::StaticClass(), C::kClassID);
}

}  // namespace

// Registers the base form node and four form classes, each at most once.
void RegisterFormNodeClass() {
  RegisterOnce<OXNFormNode>();
  RegisterOnce<TFormVAT7>();
  RegisterOnce<TFormVAT7_7>();
  RegisterOnce<TFormDowodyKsiegowe>();
  RegisterOnce<TFormDW_1>();
}

}  // namespace kv
