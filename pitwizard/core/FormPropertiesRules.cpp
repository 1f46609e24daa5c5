/*
 * Turns a filled form's properties into the values of the dialog's controls, and writes the
 * editable ones back. FormPropertiesPages picks the dialog's pages from the invoice flag and the
 * filing kind. Fill reads the form, and Write stores the values. SetZaplacone and
 * SetZaplaconeKwota call each other, so the paid tick, the paid amount and the remainder change
 * together. Fill runs those two rules as it sets the tick and the amount.
 */
#include "pitwizard/core/FormPropertiesRules.h"

#include <algorithm>
#include <cmath>

#include "core/Money.h"
#include "filled/FormReportData.h"

namespace kv::pit {

const char* const kFormPropertiesCurrencies[7] = {"PLN", "EURO", "USD", "GBP", "CHF", "RUB", "CZK"};
const char* const kFormPropertiesRateDateHeader = "Błąd kontroli danych";
const char* const kFormPropertiesRateDateText = "Nie podano daty kursu waluty.<BR><br><br>Czy chcesz zapisać zmiany?";

TFormPropertiesPages FormPropertiesPages(bool invoice, TFormFilingKind builder) {
  TFormPropertiesPages pages;
  pages.Faktura = invoice;
  // Both filing kinds that have a builder show the e-Deklaracja page; only Available also shows
  // the authorisation page, so QualifiedSign hides it.
  pages.EDeklaracja = builder != TFormFilingKind::None;
  pages.DaneAutoryzujace = builder == TFormFilingKind::Available;
  return pages;
}

void TFormProperties::Fill(OXNFormReportData& form) {
  TFormPropertiesValues& v = FValues;
  v.Identyfikator = form.ReportID();
  v.Symbol = form.Definition().Header.ReportSymbol;
  v.Opis = form.Description();
  // The spin boxes hold the year within 1000 ... 2100 and the month within 1 ... 12.
  v.Rok = std::clamp<int>(form.Year(), 1000, 2100);
  v.Miesiac = std::clamp<int>(form.Month(), 1, 12);
  v.Wydrukowany = form.Printed();
  v.DataWydruku = DateOf(form.PrintedDateTime());
  // DateOf keeps the whole days and the time is the fraction left over, so 45000.75 splits into
  // 45000 and 0.75.
  v.CzasWydruku = form.PrintedDateTime() - v.DataWydruku;

  v.Kontrahent = form.FakturaKontrahent();
  v.SumaNetto = form.FakturaSumaNetto();
  v.SumaVAT = form.FakturaSumaVAT();
  v.SumaBrutto = form.FakturaSumaBrutto();
  v.Waluta = form.FakturaWaluta();
  v.KursWaluty = form.FakturaKursWaluty();
  v.DataKursuWaluty = form.FakturaDataKursuWaluty();
  v.BruttoWPLN = form.FakturaBruttoWPLN();
  v.NettoWPLN = form.FakturaNettoWPLN();
  v.VATWPLN = form.FakturaVATWPLN();
  v.FormaPlatnosci = form.FakturaFormaPlatnosci();
  v.TerminZaplaty = form.FakturaTerminZaplaty();
  SetZaplacone(form.FakturaZaplacone());
  // A box's change runs its rule; setting the value it already shows is no change.
  if (form.FakturaZaplaconeKwota() != v.ZaplaconeKwota) SetZaplaconeKwota(form.FakturaZaplaconeKwota());
  // These two overwrite what the payment rules above computed, so the dialog shows the form's own
  // stored remainder and payment date.
  v.PozostajeDoZaplaty = form.FakturaPozostajeDoZaplaty();
  v.DataZaplaty = form.FakturaDataZaplaty();
  v.Uwagi = form.FakturaZaplataUwagi();

  v.Wyslany = form.Sent();
  v.StatusWysylki = form.Status();
  v.OpisStatusu = ShownStatusOpis(form.StatusOpis());  // a long text cut: the line edit lays it all out
  v.IdentyfikatorWiadomosci = form.RefId();
  v.OdebranoPotwierdzenie = form.UPOReceived();
  v.DataWysylki = form.SentDateTime();
  v.TrescPotwierdzenia = form.UPO();
  v.DataPotwierdzenia = form.UPODate();

  v.NIP = form.da_NIP();
  v.PESEL = form.da_PESEL();
  v.KwotaPrzychodu = form.da_Kwota();
  v.Imie = form.da_ImiePierwsze();
  v.Nazwisko = form.da_Nazwisko();
  v.DataUrodzenia = form.da_DataUrodzenia();
}

void TFormProperties::SetZaplacone(bool value) {
  // This guard ends the mutual calls. Ticking with gross 100 sets the amount to 100, whose
  // remainder 0 calls SetZaplacone(true) again, and that call returns here.
  if (FValues.Zaplacone == value) return;
  FValues.Zaplacone = value;
  if (value) {
    SetZaplaconeKwota(FValues.SumaBrutto);
    FValues.PozostajeDoZaplaty = 0;
    FValues.DataZaplaty = FToday;
  } else {
    SetZaplaconeKwota(0);
    FValues.PozostajeDoZaplaty = FValues.SumaBrutto;
    FValues.DataZaplaty = 0;
  }
}

void TFormProperties::SetZaplaconeKwota(double value) {
  FValues.ZaplaconeKwota = value;
  // With gross 123.45, paying 100 leaves 23.45 and clears the tick. Paying 123.45 leaves 0 and
  // sets the tick, which also sets today as the payment date.
  FValues.PozostajeDoZaplaty = Money::Round(FValues.SumaBrutto - value, 2);
  SetZaplacone(FValues.PozostajeDoZaplaty == 0);
}

// The date counts as missing below 1, so the empty date 0 fails; any currency text other than
// exactly PLN needs one.
bool TFormProperties::RateDateMissing() const { return FValues.Waluta != "PLN" && FValues.DataKursuWaluty < 1; }

void TFormProperties::Write(OXNFormReportData& form, bool authorisation) const {
  const TFormPropertiesValues& v = FValues;
  form.SetDescription(v.Opis);
  form.SetYear(static_cast<uint16_t>(v.Rok));
  form.SetMonth(static_cast<uint16_t>(v.Miesiac));
  form.SetPrinted(v.Wydrukowany);
  // Only the fraction of the time box is kept, and it is added to the whole days of the date:
  // 45000 and 0.5 give 45000.5.
  form.SetPrintedDateTime(DateOf(v.DataWydruku) + (v.CzasWydruku - std::floor(v.CzasWydruku)));
  form.SetFakturaWaluta(v.Waluta);
  form.SetFakturaKursWaluty(v.KursWaluty);
  form.SetFakturaDataKursuWaluty(v.DataKursuWaluty);
  form.SetFakturaZaplacone(v.Zaplacone);
  form.SetFakturaZaplaconeKwota(v.ZaplaconeKwota);
  form.SetFakturaDataZaplaty(v.DataZaplaty);
  form.SetFakturaZaplataUwagi(v.Uwagi);
  // Without the authorisation page, the form's own authorisation data stay as they were.
  if (!authorisation) return;
  form.Setda_NIP(v.NIP);
  form.Setda_PESEL(v.PESEL);
  form.Setda_Kwota(v.KwotaPrzychodu);
  form.Setda_ImiePierwsze(v.Imie);
  form.Setda_Nazwisko(v.Nazwisko);
  form.Setda_DataUrodzenia(v.DataUrodzenia);
}

}  // namespace kv::pit
