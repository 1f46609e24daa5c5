// The rules of the form properties dialog ("Właściwości formularza", pitwizard/OXNFormPropertiesFrm.h)
// without a display: which pages it shows, the values of its controls read from a filled form and written
// back by "Zapisz", the two payment rules of an invoice, and the check of a foreign currency's rate date.
// The dialog keeps one TFormProperties as the state of its controls and runs every change through it.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"

namespace kv {
class OXNFormReportData;
}

namespace kv::pit {

// What the form's electronic filing asks: no XML builder for the form, a builder, or a builder whose
// filing needs a qualified signature.
enum class TFormFilingKind { None, Available, QualifiedSign };

// The pages of the dialog that are shown; "Dane podstawowe" always is.
struct TFormPropertiesPages {
  bool Faktura = false;           // "Faktura/rachunek"
  bool EDeklaracja = false;       // "e-Deklaracja"
  bool DaneAutoryzujace = false;  // "Dane autoryzujące"
  bool operator==(const TFormPropertiesPages&) const = default;
};
// The invoice page only for an invoice; the two filing pages only with a builder, the authorisation data
// only when the builder files without a qualified signature.
TFormPropertiesPages FormPropertiesPages(bool invoice, TFormFilingKind builder);

// The currencies offered by "Waluta" (other text may be typed).
extern const char* const kFormPropertiesCurrencies[7];

// The values of the dialog's controls. Dates are TDateTime; 0 (before 1899-12-31) is an empty date.
struct TFormPropertiesValues {
  // "Dane podstawowe"
  std::string Identyfikator, Symbol, Opis;
  int Rok = 2000, Miesiac = 1;
  bool Wydrukowany = false;
  TDateTime DataWydruku = 0, CzasWydruku = 0;  // whole days; the fraction of a day
  // "Faktura/rachunek"
  std::string Kontrahent;
  double SumaNetto = 0, SumaVAT = 0, SumaBrutto = 0;
  std::string Waluta = "PLN";
  double KursWaluty = 1;
  TDateTime DataKursuWaluty = 0;
  double BruttoWPLN = 0, NettoWPLN = 0, VATWPLN = 0;
  std::string FormaPlatnosci;
  TDateTime TerminZaplaty = 0;
  bool Zaplacone = false;
  double ZaplaconeKwota = 0, PozostajeDoZaplaty = 0;
  TDateTime DataZaplaty = 0;
  std::string Uwagi;
  // "e-Deklaracja" (shown only)
  bool Wyslany = false, OdebranoPotwierdzenie = false;
  int32_t StatusWysylki = 0;
  std::string OpisStatusu, IdentyfikatorWiadomosci, TrescPotwierdzenia;
  TDateTime DataWysylki = 0, DataPotwierdzenia = 0;
  // "Dane autoryzujące"
  std::string NIP, PESEL, Imie, Nazwisko;
  double KwotaPrzychodu = 0;
  TDateTime DataUrodzenia = 0;
};

// The controls' state with the payment rules: the dialog calls the setters when the user changes the
// tick or the paid amount and shows Values() after each call.
class TFormProperties {
 public:
  // Today's date for the payment date; the dialog passes kv::Today().
  explicit TFormProperties(TDateTime today) : FToday(today) {}

  const TFormPropertiesValues& Values() const { return FValues; }
  TFormPropertiesValues& Edit() { return FValues; }  // the controls without rules (texts, dates, spins)

  // Fills the controls from the form in the order the dialog fills them: the tick and the paid amount run
  // the payment rules as they are set, and the remainder and the payment date are then the form's own.
  void Fill(OXNFormReportData& form);
  // "Faktura zapłacona w całości" changed: ticked, paid := gross, remainder 0, paid today; unticked,
  // paid 0, remainder := gross, no payment date. Nothing when the tick does not change.
  void SetZaplacone(bool value);
  // "Kwota zapłacona" changed: remainder := gross − paid rounded to hundredths (halves away from zero),
  // then the tick := (remainder = 0), which runs the tick's rule when it changes.
  void SetZaplaconeKwota(double value);

  // "Zapisz" asks first: a currency other than "PLN" without the date of its rate.
  bool RateDateMissing() const;
  // Writes the values "Zapisz" stores into the form (texts, period, printed stamp and the invoice's
  // currency and payment data, for every form; the authorisation data when Authorisation, that is when
  // its page is shown); each setter marks the form modified where it differs.
  void Write(OXNFormReportData& form, bool authorisation) const;

 private:
  TFormPropertiesValues FValues;
  TDateTime FToday;
};

// The warning of "Zapisz" for a missing rate date.
extern const char* const kFormPropertiesRateDateHeader;  // "Błąd kontroli danych"
extern const char* const kFormPropertiesRateDateText;    // "Nie podano daty kursu waluty.<BR>..."

}  // namespace kv::pit
