// The filled form's filing state and its invoice: the birth date compared by day, and the invoice read from
// the stored values.
#include <cmath>

#include "core/Money.h"
#include "filled/FormReportData.h"

namespace kv {

// Compares only the whole-day parts through std::trunc, so a new value on the same day is dropped
// altogether. For example, 45000.25 stored and 45000.75 passed keeps the old value and leaves
// Modified unset. Only a different day stores the value and marks the form Modified.
void OXNFormReportData::Setda_DataUrodzenia(TDateTime value) {
  if (std::trunc(value) == std::trunc(Fda_DataUrodzenia)) return;
  Fda_DataUrodzenia = value;
  Modified = true;
}

// GetStoredValue does not create a value, so a form without "bol_Faktura" is not an invoice. The
// value's DBoolean decides, whatever its type code.
bool OXNFormReportData::RaportJestFakturą() {
  const OXNStoredValue* v = StoredValues().GetStoredValue("bol_Faktura");
  return v && v->DBoolean;
}

namespace {

// Reads one member of a stored value through the pointer to member, ignoring its type code. It
// gives T() (empty string or 0) when the form is not an invoice or the name is missing.
template <class T>
T InvoiceValue(OXNFormReportData& form, std::string_view name, T OXNStoredValue::*member) {
  if (!form.RaportJestFakturą()) return T();
  const OXNStoredValue* v = form.StoredValues().GetStoredValue(name);
  return v ? v->*member : T();
}

}  // namespace

std::string OXNFormReportData::FakturaKontrahent() {
  return InvoiceValue(*this, "str_NazwaKontrahenta", &OXNStoredValue::DString);
}
std::string OXNFormReportData::FakturaKontrahentNIP() {
  return InvoiceValue(*this, "str_NIPKontrahenta", &OXNStoredValue::DString);
}
std::string OXNFormReportData::FakturaNumer() { return InvoiceValue(*this, "str_Numer", &OXNStoredValue::DString); }
TDateTime OXNFormReportData::FakturaDataWystawienia() {
  return InvoiceValue(*this, "dat_DataWystawienia", &OXNStoredValue::DDate);
}
TDateTime OXNFormReportData::FakturaDataSprzedazy() {
  return InvoiceValue(*this, "dat_DataSprzedazy", &OXNStoredValue::DDate);
}
double OXNFormReportData::FakturaSumaNetto() {
  return InvoiceValue(*this, "cur_SumaNetto", &OXNStoredValue::DCurrency);
}
double OXNFormReportData::FakturaSumaVAT() { return InvoiceValue(*this, "cur_SumaVAT", &OXNStoredValue::DCurrency); }
std::string OXNFormReportData::FakturaFormaPlatnosci() {
  return InvoiceValue(*this, "str_FormaPlatnosci", &OXNStoredValue::DString);
}
TDateTime OXNFormReportData::FakturaTerminZaplaty() {
  return InvoiceValue(*this, "dat_TerminZaplaty", &OXNStoredValue::DDate);
}
// Scales the net sum by FFakturaKursWaluty through Money::Times. The invoice flag is checked only
// inside FakturaSumaNetto, whose input is 0 for a non-invoice.
double OXNFormReportData::FakturaNettoWPLN() {
  return Money::Times(FakturaSumaNetto(), FFakturaKursWaluty, 2);
}
double OXNFormReportData::FakturaVATWPLN() {
  return Money::Times(FakturaSumaVAT(), FFakturaKursWaluty, 2);
}
double OXNFormReportData::FakturaBruttoWPLN() {
  return Money::Times(FakturaSumaBrutto(), FFakturaKursWaluty, 2);
}

}  // namespace kv
