// The host unit "OXNReports" the form engine registers with the interpreter's global adapter: the host
// functions (amounts in words, rounding, dates, the tax scale, form symbols, country codes, identifiers, the
// 1 % donation), the constants, and the classes OXNFormReportData, TNode (with a class per node class whose
// published properties scripts read), TNodeSet and TPrzelewPodatkowy. The rules of the functions that are
// more than a call are in FormScriptHost.h.
#include "scripts/FormScriptHost.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include "catalogue/DefinitionsDatabase.h"
#include "catalogue/Przelew.h"
#include "core/DateUtils.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "domain/Klient.h"
#include "engine/Node.h"
#include "engine/OXNClass.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetFilters.h"
#include "scripts/FormScripts.h"
#include "vx/NIP.h"
#include "vx/PESEL.h"
#include "vx/VXLibNumbers.h"

#ifndef KALVOR_FILE_VERSION
// Builds that do not define the version get "0.0", which GetAppVersion returns to scripts.
#define KALVOR_FILE_VERSION "0.0"
#endif

namespace kv {

// ---- the rules of the host functions ----

std::string FormSymbolKey(std::string_view symbol) {
  // Symbols of four or more characters are cut to their first three before upper-casing, shorter
  // ones are kept whole: "vat-7" gives "VAT", "KP" stays "KP".
  return AnsiUpperCase(symbol.size() < 4 ? symbol : symbol.substr(0, 3));
}

// Maps the symbol key to a tax family; any other key, such as "FV1", gives an empty text.
std::string TaxFormType(std::string_view symbol) {
  const std::string key = FormSymbolKey(symbol);
  if (key == "PIT" || key == "PPE" || key == "KP" || key == "PN" || key == "SD") return "PIT";
  if (key == "CIT") return "CIT";
  if (key == "VAT" || key == "AKC") return "VAT";
  return {};
}

// Negative years are written without padding: 5 gives "05", -5 gives "-5".
std::string FormatYear(int year) {
  // Up to 100 a one-digit year gets its leading zero; larger years are written as they are.
  return year >= 0 && year < 10 ? "0" + std::to_string(year) : std::to_string(year);
}

// Pads 0 to 9 to two digits: 3 gives "03", 12 stays "12", and negative months stay as written.
std::string FormatMonth(int month) {
  return month >= 0 && month < 10 ? "0" + std::to_string(month) : std::to_string(month);
}

// Checks only which characters appear, not their order: digits, both signs and the current decimal
// separator, so "1-2" passes; an empty text fails.
bool StrIsNumeric(std::string_view text) {
  if (text.empty()) return false;
  const char sep = FormatSettings().DecimalSeparator;
  for (char c : text)
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != sep) return false;
  return true;
}

double RoundTo(double value, int digits) {
  // Thrown as EScriptError, so RunScript shows it with the script-error texts rather than the
  // entry point's own.
  if (digits < -20 || digits > 20) throw EScriptError("RoundTo: Range check error", 0, 0, "ERangeError", false, false);
  const long double factor = std::pow(10.0L, static_cast<long double>(digits));
  // Divides by 10^digits, rounds to an integer with nearbyint under the current rounding mode and
  // multiplies back: RoundTo(1250, 2) gives 12.5, which the default mode rounds to 12, so 1200;
  // negative digits keep decimals.
  return static_cast<double>(std::nearbyint(static_cast<long double>(value) / factor) * factor);
}

std::string KodKraju(std::string_view country, std::string_view definitionsDatabase) {
  // The fixed names are compared with the trimmed, upper-cased text; anything else goes to the
  // definitions database with the country text as the script gave it.
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"POLSKA", "PL"}, {"NIEMCY", "DE"}, {"CZECHY", "CZ"}, {"ROSJA", "RU"}, {"HOLANDIA", "NL"}, {"ANGLIA", "GB"}};
  const std::string key = Trim(AnsiUpperCase(country));
  for (const auto& [name, code] : kFixed)
    if (key == name) return std::string(code);
  return LookUpCountryCode(definitionsDatabase, country);
}

namespace {

// The company that is the form's context object "Firma".
TKlient* InvoiceCompany(OXNFormReportData& form) { return dynamic_cast<TKlient*>(form.GetContextObject("Firma")); }

// The company's numbering mode as an int: below, 1 numbers within a month, 2 within a year, and
// any other value gives no number.
int Mode(const TKlient& k) { return static_cast<int>(k.FAutoNumeracjaFakturTrybNumerowania); }

}  // namespace

std::string GetNextFormNumber(OXNFormReportData& form, std::string_view symbol) {
  // Only symbols whose key is "FV1" are numbered; anything else, or no company, gives an empty
  // text.
  if (FormSymbolKey(symbol) != "FV1") return {};
  TKlient* k = InvoiceCompany(form);
  if (!k) return {};
  int year = 0, month = 0, day = 0;
  DecodeDate(form.Fields().GetDate("DataWystawienia"), year, month, day);
  // Reads the counters without changing them: the stored next number is used when the issue date
  // falls in the stored month and year, else 1. With stored month 3, next number 7 and an issue
  // date in month 3 of the stored year, the result is prefix + "7/3/<year>" + suffix; in month 4
  // it is prefix + "1/4/<year>" + suffix. The month is not padded.
  if (Mode(*k) == 1) {
    const int n = k->FAutoNumeracjaFakturOstatniMiesiac != month || k->FAutoNumeracjaFakturOstatniRok != year
                      ? 1
                      : k->FAutoNumeracjaFakturNastepnyNumerWMiesiacu;
    return k->FAutoNumeracjaFakturPrefiks + std::to_string(n) + "/" + std::to_string(month) + "/" +
           std::to_string(year) + k->FAutoNumeracjaFakturSufiks;
  }
  if (Mode(*k) == 2) {
    // Yearly mode checks only the year, giving prefix + "<n>/<year>" + suffix.
    const int n = k->FAutoNumeracjaFakturOstatniRok == year ? k->FAutoNumeracjaFakturNastepnyNumerWRoku : 1;
    return k->FAutoNumeracjaFakturPrefiks + std::to_string(n) + "/" + std::to_string(year) +
           k->FAutoNumeracjaFakturSufiks;
  }
  return {};
}

// Stores the advance that GetNextFormNumber only reads: the number it would show is taken as n,
// and n+1 becomes the next number.
void ApplyNextFormNumber(OXNFormReportData& form, std::string_view symbol) {
  if (FormSymbolKey(symbol) != "FV1") return;
  TKlient* company = InvoiceCompany(form);
  // Needs a database owner to open the node set through; without one nothing is written.
  if (!company || !form.DBOwner) return;
  const int mode = Mode(*company);
  if (mode != 1 && mode != 2) return;
  int year = 0, month = 0, day = 0;
  DecodeDate(form.Fields().GetDate("DataWystawienia"), year, month, day);
  // The company is edited through a node set of its parent's children rather than through the
  // context object, and the change is saved by ApplyUpdates at the end.
  std::unique_ptr<TNodeSet> set = TNodeSet::CreateChildren(form.DBOwner, company->ParentID());
  auto& k = dynamic_cast<TKlient&>(*set->BeginEdit(company->ID()));
  const bool sameYear = k.FAutoNumeracjaFakturOstatniRok == year;
  // Monthly mode needs both year and month to match, yearly mode only the year.
  const bool same = mode == 1 ? sameYear && k.FAutoNumeracjaFakturOstatniMiesiac == month : sameYear;
  const char* counter =
      mode == 1 ? "AutoNumeracjaFakturNastepnyNumerWMiesiacu" : "AutoNumeracjaFakturNastepnyNumerWRoku";
  int n = 1;
  if (same) {
    n = mode == 1 ? k.FAutoNumeracjaFakturNastepnyNumerWMiesiacu : k.FAutoNumeracjaFakturNastepnyNumerWRoku;
  } else {
    // On a new period the stored year and month move to the issue date's and the counter restarts,
    // so n stays 1 and 2 is stored as the next number; in yearly mode within the same year the
    // stored month is left as it was.
    k.SetFieldValue("AutoNumeracjaFakturOstatniRok", Variant(int32_t(year)));
    k.SetFieldValue("AutoNumeracjaFakturOstatniMiesiac", Variant(int32_t(month)));
  }
  // Writes only the counter of the active mode; the other mode's counter is untouched.
  k.SetFieldValue(counter, Variant(int32_t(n + 1)));
  set->ApplyUpdates(true);
}

// ---- registration ----

namespace {

// Wraps a Variant as a script value; Int below narrows to int32_t first.
TScriptVariant Value(Variant v) { return TScriptVariant(std::move(v)); }
TScriptVariant Int(int v) { return Value(Variant(static_cast<int32_t>(v))); }

// The object pointer a script call passes to an OXNFormReportData-class member; only valid for
// those members.
OXNFormReportData& Self(void* self) { return *static_cast<OXNFormReportData*>(self); }
// The form whose script runs the call.
OXNFormReportData* CallingForm(const TScriptArgs& a) {
  // HostData of the running program holds the form; it may be null, so every caller checks.
  return static_cast<OXNFormReportData*>(a.Program().HostData);
}
// An appendix resolves to its owner form, a main form to itself.
OXNFormReportData& MainForm(OXNFormReportData& f) { return f.OwnerForm() ? *f.OwnerForm() : f; }
TScriptVariant FormValue(OXNFormReportData* f) {
  // A null form becomes the script's nil value.
  return f ? TScriptVariant::Object(f, &FormScriptClass()) : TScriptVariant::Nil();
}

// Each function is registered with its name, its argument count and a lambda that reads typed
// arguments by position.
void RegisterFunctions(TScriptAdapter& adapter) {
  adapter.AddFunction("Slownie", 1, [](const TScriptArgs& a) { return Value(Variant(VXLib::AmountToWords(a.Double(0)))); });
  adapter.AddFunction("SlowniePrzelew", 1,
                      [](const TScriptArgs& a) { return Value(Variant(VXLib::AmountToDigitWords(a.Double(0)))); });
  adapter.AddFunction("StrIsNumeric", 1, [](const TScriptArgs& a) { return Value(Variant(StrIsNumeric(a.Str(0)))); });
  adapter.AddFunction("CurrencyRound", 1, [](const TScriptArgs& a) {
    // The same call as OXRound(x, -2, false).
    return Value(Variant(VXLib::RoundDecimal(-2, false, a.Double(0))));
  });
  adapter.AddFunction("OXRound", 3, [](const TScriptArgs& a) {
    // Out-of-range digits are clamped to -20..20 so they fit int8_t, whereas RoundTo throws for
    // them.
    const int digit = std::clamp(a.Int(1), -20, 20);
    return Value(Variant(VXLib::RoundDecimal(static_cast<int8_t>(digit), a.Bool(2), a.Double(0))));
  });
  adapter.AddFunction("RoundTo", 2, [](const TScriptArgs& a) { return Value(Variant(RoundTo(a.Double(0), a.Int(1)))); });
  // The helper captures the adapter by reference only for registration; each registered function
  // keeps just the index of the date part it returns: 0 year, 1 month, 2 day.
  auto datePart = [&adapter](const char* name, int which) {
    adapter.AddFunction(name, 1, [which](const TScriptArgs& a) {
      int ymd[3] = {0, 0, 0};
      DecodeDate(a.Date(0), ymd[0], ymd[1], ymd[2]);
      return Int(ymd[which]);
    });
  };
  datePart("YearOf", 0);
  datePart("MonthOf", 1);
  datePart("DayOf", 2);
  adapter.AddFunction("LastDayInMonth", 2, [](const TScriptArgs& a) {
    const int y = a.Int(0), m = a.Int(1);
    // Script arguments are year, then month; the result is a date value of that month's last day.
    return Value(Variant::Date(EncodeDate(y, m, DaysInAMonth(y, m))));
  });
  adapter.AddFunction("IncomeTax", 2,
                      [](const TScriptArgs& a) { return Value(Variant(VXLib::PITScaleTax(a.Int(1), true, a.Double(0)))); });
  adapter.AddFunction("TaxFormType", 1, [](const TScriptArgs& a) { return Value(Variant(TaxFormType(a.Str(0)))); });
  adapter.AddFunction("FormatYear", 1, [](const TScriptArgs& a) { return Value(Variant(FormatYear(a.Int(0)))); });
  adapter.AddFunction("FormatMonth", 1, [](const TScriptArgs& a) { return Value(Variant(FormatMonth(a.Int(0)))); });
  adapter.AddFunction("GetAppVersion", 0, [](const TScriptArgs&) { return Value(Variant(KALVOR_FILE_VERSION)); });
  // Constant answers: Force1Percent is always true, Force1PercentLight always false.
  adapter.AddFunction("Force1Percent", 0, [](const TScriptArgs&) { return Value(Variant(true)); });
  adapter.AddFunction("Force1PercentLight", 0, [](const TScriptArgs&) { return Value(Variant(false)); });
  // The catalogue's OPP data for the calling form; with no form or no catalogue a default TOPPInfo
  // is used. Each of the four functions below fetches it anew on every call.
  auto opp = [](const TScriptArgs& a) {
    OXNFormReportData* f = CallingForm(a);
    return f && f->Catalogue() ? f->Catalogue()->OPPInfo() : TOPPInfo();
  };
  adapter.AddFunction("Force1KRS", 0, [opp](const TScriptArgs& a) { return Value(Variant(opp(a).KRS)); });
  adapter.AddFunction("Force1CelSzczegolowy", 0,
                      [opp](const TScriptArgs& a) { return Value(Variant(opp(a).CelSzczegolowy)); });
  adapter.AddFunction("Force1OPPZgoda", 0, [opp](const TScriptArgs& a) { return Value(Variant(opp(a).OPPZgoda)); });
  adapter.AddFunction("Force1OPPZmianaKRS", 0,
                      [opp](const TScriptArgs& a) { return Value(Variant(opp(a).OPPZmianaKRS)); });
  adapter.AddFunction("KodKraju", 1, [](const TScriptArgs& a) {
    OXNFormReportData* f = CallingForm(a);
    // Without a calling form, a lookup beyond the fixed names gets an empty database name.
    return Value(Variant(KodKraju(a.Str(0), f ? f->Environment().DefinitionsDatabase : std::string())));
  });
  adapter.AddFunction("IsValidNIP", 1, [](const TScriptArgs& a) {
    TNIP nip;
    nip.SetNIPStr(a.Str(0));
    // The validity flag set by parsing the text; the PESEL functions below follow the same
    // pattern.
    return Value(Variant(nip.FIsValid));
  });
  adapter.AddFunction("IsValidPESEL", 1, [](const TScriptArgs& a) {
    TPESEL pesel;
    pesel.SetPESELStr(a.Str(0));
    return Value(Variant(pesel.FIsValid));
  });
  adapter.AddFunction("DataZNumeruPESEL", 1, [](const TScriptArgs& a) {
    TPESEL pesel;
    pesel.SetPESELStr(a.Str(0));
    // An invalid PESEL gives date 0 rather than an error.
    return Value(Variant::Date(pesel.FIsValid ? pesel.BirthDate() : 0));
  });
  adapter.AddFunction("IsValidREGON", 1,
                      [](const TScriptArgs& a) { return Value(Variant(VXLib::CheckREGON(a.Str(0)))); });
}

void RegisterConstants(TScriptAdapter& adapter) {
  // Registered as plain integers, so scripts compare or pass them as numbers.
  adapter.AddConstant("felWarning", Int(0));
  adapter.AddConstant("felError", Int(1));
  adapter.AddConstant("felCritical", Int(2));
  adapter.AddConstant("furCreate", Int(0));
  adapter.AddConstant("furFieldChanged", Int(1));
  adapter.AddConstant("furUserRequest", Int(2));
}

// A field's attribute as an indexed property [Name]: read, and written with or without the field-changed step.
template <class Get, class Set>
void FieldAttribute(TScriptClass& cls, const char* name, Get get, Set set) {
  // Getter and setter both look the field up by the script's index argument; the setter's bool
  // result decides whether the form's FieldChanged runs after the change.
  cls.AddIndexedProperty(
      name, 1, [get](void* self, const TScriptArgs& i) { return get(*Self(self).Fields().GetField(i.Str(0), false)); },
      [set](void* self, const TScriptArgs& i, const TScriptVariant& v) {
        OXNFormReportData& form = Self(self);
        OXNFormField& f = *form.Fields().GetField(i.Str(0), false);
        if (set(f, v.AsVariant())) form.FieldChanged(f);
      });
}

void RegisterFormClass(TScriptClass& form) {
  // Each method takes the message and the field name; the error level is fixed per method name.
  auto addError = [&form](const char* name, TFormErrorLevel level) {
    form.AddMethod(name, 2, [level](void* self, const TScriptArgs& a) {
      Self(self).AddError(a.Str(0), a.Str(1), level);
      return TScriptVariant();
    });
  };
  addError("AddError", TFormErrorLevel::felError);
  addError("AddWarning", TFormErrorLevel::felWarning);
  addError("AddCritical", TFormErrorLevel::felCritical);

  // Appendices.
  form.AddMethod("Appendix", 2, [](void* self, const TScriptArgs& a) {
    // Appendix throws when no appendix matches, whereas AppendixByTag returns nil.
    OXNFormReportData* ap = Self(self).Appendixes().GetAppendix(a.Str(0), a.Int(1));
    if (!ap) throw OXNException("OXNFormReportData_GetAppendix: Ap is nil");
    return FormValue(ap);
  });
  form.AddMethod("AppendixByTag", 3, [](void* self, const TScriptArgs& a) {
    return FormValue(Self(self).Appendixes().GetAppendix(a.Str(0), a.Str(1), a.Int(2)));
  });
  form.AddMethod("HasAppendix", 1, [](void* self, const TScriptArgs& a) {
    // HasAppendix counts this form's own appendices, while AppendixCount and AppendixCountByTag go
    // to the main form, so from an appendix they count its owner's.
    return Value(Variant(Self(self).Appendixes().AppendixCount(a.Str(0)) > 0));
  });
  form.AddMethod("AppendixCount", 1, [](void* self, const TScriptArgs& a) {
    OXNFormReportData& main = MainForm(Self(self));
    const std::string id = a.Str(0);
    // An empty id counts every appendix of the main form.
    return Int(id.empty() ? main.Appendixes().AppendixCount() : main.Appendixes().AppendixCount(id));
  });
  form.AddMethod("AppendixCountByTag", 2, [](void* self, const TScriptArgs& a) {
    return Int(MainForm(Self(self)).Appendixes().AppendixCount(a.Str(0), a.Str(1)));
  });
  form.AddProperty("IsAppendix", [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).IsAppendix())); });
  form.AddProperty("OwnerFormID", [](void* self, const TScriptArgs&) {
    OXNFormReportData* owner = Self(self).OwnerForm();
    return Value(Variant(owner ? owner->ReportID() : std::string()));
  });
  form.AddProperty("OwnerForm", [](void* self, const TScriptArgs&) { return FormValue(Self(self).OwnerForm()); });
  form.AddProperty("AppendixIndex", [](void* self, const TScriptArgs&) {
    OXNFormReportData& f = Self(self);
    // -1 for a main form, which has no owner.
    return Int(f.OwnerForm() ? f.OwnerForm()->Appendixes().GetAppendixIndex(f) : -1);
  });
  form.AddMethod("AppendixIndexByTag", 1, [](void* self, const TScriptArgs& a) {
    OXNFormReportData& f = Self(self);
    return Int(f.OwnerForm() ? f.OwnerForm()->Appendixes().GetAppendixIndex(f, a.Str(0)) : -1);
  });
  form.AddProperty("AppendixTag", [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).AppendixTag)); });
  form.AddProperty("CreatorID", [](void* self, const TScriptArgs&) { return Int(Self(self).CreatorID()); });

  // The invoice.
  form.AddProperty("FakturaWaluta", [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).FakturaWaluta())); });
  form.AddProperty("FakturaKursWaluty",
                   [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).FakturaKursWaluty())); });
  form.AddProperty("FakturaKursWalutyStr", [](void* self, const TScriptArgs&) {
    // The exchange rate is formatted with four decimals, the PLN amounts below with two.
    return Value(Variant(FloatToStrF(Self(self).FakturaKursWaluty(), TFloatFormat::ffNumber, 15, 4)));
  });
  form.AddProperty("FakturaDataKursuWaluty", [](void* self, const TScriptArgs&) {
    return Value(Variant::Date(Self(self).FakturaDataKursuWaluty()));
  });
  form.AddProperty("FakturaDataKursuWalutyStr", [](void* self, const TScriptArgs&) {
    const TDateTime d = Self(self).FakturaDataKursuWaluty();
    // Dates below 1 count as unset and show the fixed text.
    return Value(Variant(d >= 1 ? DateToStr(d) : std::string("NIE PODANO DATY KURSU")));
  });
  form.AddProperty("FakturaVATWPLN", [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).FakturaVATWPLN())); });
  form.AddProperty("FakturaVATWPLNStr", [](void* self, const TScriptArgs&) {
    return Value(Variant(FloatToStrF(Self(self).FakturaVATWPLN(), TFloatFormat::ffNumber, 15, 2)));
  });
  form.AddProperty("FakturaNettoWPLN",
                   [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).FakturaNettoWPLN())); });
  form.AddProperty("FakturaBruttoWPLN",
                   [](void* self, const TScriptArgs&) { return Value(Variant(Self(self).FakturaBruttoWPLN())); });

  // Values and field attributes by name.
  form.AddIndexedProperty(
      "Values", 1,
      [](void* self, const TScriptArgs& i) { return Value(Self(self).Fields().GetAsVariant(i.Str(0), -1)); },
      [](void* self, const TScriptArgs& i, const TScriptVariant& v) {
        // Index -1 addresses the field as a whole; ValueIndex below passes the script's index
        // instead.
        Self(self).Fields().SetAsVariant(i.Str(0), v, -1);
      });
  form.AddIndexedProperty(
      "ValueIndex", 2,
      [](void* self, const TScriptArgs& i) { return Value(Self(self).Fields().GetAsVariant(i.Str(0), i.Int(1))); },
      [](void* self, const TScriptArgs& i, const TScriptVariant& v) {
        Self(self).Fields().SetAsVariant(i.Str(0), v, i.Int(1));
      });
  form.AddIndexedProperty(
      "EditValues", 1,
      [](void* self, const TScriptArgs& i) { return Value(Self(self).Fields().GetEditAsVariant(i.Str(0))); },
      [](void* self, const TScriptArgs& i, const TScriptVariant& v) {
        // Passes false as the last argument, unlike LoadSourceData, which passes true.
        Self(self).Fields().SetEditAsVariant(i.Str(0), v, false);
      });
  FieldAttribute(
      form, "Static", [](OXNFormField& f) { return Value(Variant(f.Static)); },
      [](OXNFormField& f, const Variant& v) {
        // A static field is also made not stored, and this setter never runs FieldChanged.
        f.Static = v.AsBoolean();
        f.Stored = !f.Static;
        return false;
      });
  FieldAttribute(
      form, "Precision", [](OXNFormField& f) { return Int(f.Precision); },
      [](OXNFormField& f, const Variant& v) {
        // Precision, EmptyIfZero, Suffix and Prefix always report a change, so FieldChanged runs
        // after each set.
        f.Precision = static_cast<int16_t>(v.AsInteger());
        return true;
      });
  FieldAttribute(
      form, "EmptyIfZero", [](OXNFormField& f) { return Value(Variant(f.EmptyIfZero)); },
      [](OXNFormField& f, const Variant& v) {
        f.EmptyIfZero = v.AsBoolean();
        return true;
      });
  // Read-only: no setter is registered.
  form.AddIndexedProperty("MinPrecision", 1, [](void* self, const TScriptArgs& i) {
    return Int(Self(self).Fields().GetMinFloatPrecision(i.Str(0)));
  });
  FieldAttribute(
      form, "HasButton", [](OXNFormField& f) { return Value(Variant(f.HasButton)); },
      [](OXNFormField& f, const Variant& v) {
        // HasButton changes never run FieldChanged.
        f.HasButton = v.AsBoolean();
        return false;
      });
  FieldAttribute(
      form, "Suffix", [](OXNFormField& f) { return Value(Variant(f.Suffix)); },
      [](OXNFormField& f, const Variant& v) {
        f.Suffix = VarToStr(v);
        return true;
      });
  FieldAttribute(
      form, "Prefix", [](OXNFormField& f) { return Value(Variant(f.Prefix)); },
      [](OXNFormField& f, const Variant& v) {
        f.Prefix = VarToStr(v);
        return true;
      });
  FieldAttribute(
      form, "Visible", [](OXNFormField& f) { return Value(Variant(f.Visible)); },
      [](OXNFormField& f, const Variant& v) {
        const bool visible = v.AsBoolean();
        // Visible reports a change only when the value differs, so setting the same value runs no
        // FieldChanged.
        if (visible == f.Visible) return false;
        f.Visible = visible;
        return true;
      });

  // Builders and invoice numbers.
  form.AddMethod("UpdateForm", 2, [](void* self, const TScriptArgs& a) {
    // The script's integer is cast straight to OXNFormActionReason.
    Self(self).UpdateForm(static_cast<OXNFormActionReason>(a.Int(0)), a.Str(1));
    return TScriptVariant();
  });
  form.AddMethod("ClearForm", 1, [](void* self, const TScriptArgs& a) {
    Self(self).ClearForm(a.Int(0));
    return TScriptVariant();
  });
  form.AddMethod("PerformAction", 3, [](void* self, const TScriptArgs& a) {
    // The single extra argument is wrapped in a one-element span; it lives on this frame until
    // Action returns.
    const Variant arg = a[2].AsVariant();
    Self(self).Action(a.Str(0), a.Int(1), std::span<const Variant>(&arg, 1));
    return TScriptVariant();
  });
  form.AddMethod("GetNextFormNumber", 1,
                 [](void* self, const TScriptArgs& a) { return Value(Variant(GetNextFormNumber(Self(self), a.Str(0)))); });
  // Unlike GetNextFormNumber, this writes the advanced counter to the company.
  form.AddMethod("ApplyNextFormNumber", 1, [](void* self, const TScriptArgs& a) {
    ApplyNextFormNumber(Self(self), a.Str(0));
    return TScriptVariant();
  });
}

TNodeSet& Set(void* self) { return *static_cast<TNodeSet*>(self); }

// Exposes node-set navigation and filters; nodes come back through NodeScriptValue, so each has
// the script class of its own node class.
void RegisterNodeSetClass(TScriptClass& set) {
  set.AddIndexedProperty("Nodes", 1, [](void* self, const TScriptArgs& i) { return NodeScriptValue(Set(self).GetNodes(i.Int(0))); });
  set.AddProperty("CurrentNode", [](void* self, const TScriptArgs&) { return NodeScriptValue(Set(self).CurrentNode()); });
  set.AddProperty("CurrentNodeIndex", [](void* self, const TScriptArgs&) { return Int(Set(self).CurrentNodeIndex()); });
  // Binds a TNodeSet member pointer into one parameterless method returning nothing; the Get
  // methods below do the same but return the node.
  auto move = [&set](const char* name, void (TNodeSet::*fn)()) {
    set.AddMethod(name, 0, [fn](void* self, const TScriptArgs&) {
      (Set(self).*fn)();
      return TScriptVariant();
    });
  };
  move("MoveFirst", &TNodeSet::MoveFirst);
  move("MoveLast", &TNodeSet::MoveLast);
  move("MoveNext", &TNodeSet::MoveNext);
  move("MovePrev", &TNodeSet::MovePrev);
  set.AddMethod("ResetContentFilter", 0, [](void* self, const TScriptArgs&) {
    Set(self).Filters().ResetContentFilter();
    return TScriptVariant();
  });
  set.AddMethod("ResetFastStringFilter", 0, [](void* self, const TScriptArgs&) {
    // The fast string filter always uses slot 1, and the setter below passes false as its last
    // argument.
    Set(self).Filters().ResetFastStringFilter(1);
    return TScriptVariant();
  });
  auto get = [&set](const char* name, TNode* (TNodeSet::*fn)()) {
    set.AddMethod(name, 0, [fn](void* self, const TScriptArgs&) { return NodeScriptValue((Set(self).*fn)()); });
  };
  get("GetFirst", &TNodeSet::GetFirst);
  get("GetLast", &TNodeSet::GetLast);
  get("GetNext", &TNodeSet::GetNext);
  get("GetPrev", &TNodeSet::GetPrev);
  set.AddMethod("SetContentFilter", 2, [](void* self, const TScriptArgs& a) {
    Set(self).Filters().SetContentFilter(a.Str(0), a.Bool(1));
    return TScriptVariant();
  });
  set.AddMethod("SetFastStringFilter", 4, [](void* self, const TScriptArgs& a) {
    Set(self).Filters().SetFastStringFilter(1, a.Str(0), a.Str(1), a.Bool(2), a.Bool(3), false);
    return TScriptVariant();
  });
  set.AddProperty("Count", [](void* self, const TScriptArgs&) { return Int(Set(self).Count()); });
  set.AddProperty("AllNodesCount", [](void* self, const TScriptArgs&) { return Int(Set(self).AllNodesCount()); });
}

TPrzelewPodatkowy& Order(void* self) { return *static_cast<TPrzelewPodatkowy*>(self); }

void RegisterTransferOrderClass(TScriptClass& order) {
  // Write-only properties: the empty getter lets scripts set these but not read them;
  // NazwaZleceniodawcy below is both readable and writable.
  auto write = [&order](const char* name, std::function<void(TPrzelewPodatkowy&, const Variant&)> set) {
    order.AddProperty(name, {}, [set](void* self, const TScriptArgs&, const TScriptVariant& v) { set(Order(self), v); });
  };
  write("TypFormularzaStr", [](TPrzelewPodatkowy& o, const Variant& v) { o.SetTypFormularzaStr(VarToStr(v)); });
  write("Kwota", [](TPrzelewPodatkowy& o, const Variant& v) { o.Kwota = v.AsDouble(); });
  write("Rok", [](TPrzelewPodatkowy& o, const Variant& v) { o.Rok = static_cast<int16_t>(v.AsInteger()); });
  write("NumerOkresu1", [](TPrzelewPodatkowy& o, const Variant& v) { o.NumerOkresu1 = static_cast<int16_t>(v.AsInteger()); });
  write("NumerOkresu2", [](TPrzelewPodatkowy& o, const Variant& v) { o.NumerOkresu2 = static_cast<int16_t>(v.AsInteger()); });
  write("Opis", [](TPrzelewPodatkowy& o, const Variant& v) { o.Opis = VarToStr(v); });
  write("TypIdentyfikatora", [](TPrzelewPodatkowy& o, const Variant& v) { o.TypIdentyfikatora = VarToStr(v); });
  write("Identyfikator", [](TPrzelewPodatkowy& o, const Variant& v) { o.Identyfikator = VarToStr(v); });
  order.AddProperty(
      "NazwaZleceniodawcy", [](void* self, const TScriptArgs&) { return Value(Variant(Order(self).NazwaZleceniodawcy)); },
      [](void* self, const TScriptArgs&, const TScriptVariant& v) { Order(self).NazwaZleceniodawcy = VarToStr(v); });
  // The office is looked up by its code; scripts set TypFormularzaStr first (the account follows it).
  write("KodUrzedu", [](TPrzelewPodatkowy& o, const Variant& v) { o.SetKodUrzedu(VarToStr(v)); });
}

}  // namespace

// A second call finds the unit and does nothing. TObject and TNode are added bare here;
// ObjectScriptClassOf gives them their properties later.
void RegisterFormScriptHost(TScriptAdapter& adapter) {
  if (adapter.HasUnit("OXNReports")) return;
  adapter.AddUnit("OXNReports");
  RegisterFunctions(adapter);
  RegisterConstants(adapter);
  adapter.AddClass("TObject");
  adapter.AddClass("TNode");
  RegisterNodeSetClass(adapter.AddClass("TNodeSet"));
  RegisterTransferOrderClass(adapter.AddClass("TPrzelewPodatkowy"));
  RegisterFormClass(adapter.AddClass("OXNFormReportData"));
}

namespace {

TScriptAdapter& FormAdapter() {
  static std::once_flag once;
  // call_once runs the registration once even with concurrent first calls; every later call just
  // returns the global adapter.
  std::call_once(once, [] { RegisterFormScriptHost(ScriptGlobalAdapter()); });
  return ScriptGlobalAdapter();
}

}  // namespace

TScriptAdapter& FormScriptAdapter() { return FormAdapter(); }
// FindClass is dereferenced directly; FormAdapter runs the registration first, which adds these
// classes.
const TScriptClass& FormScriptClass() { return *FormAdapter().FindClass("OXNFormReportData"); }
const TScriptClass& NodeScriptClass() { return *FormAdapter().FindClass("TNode"); }
const TScriptClass& ObjectScriptClass() { return *FormAdapter().FindClass("TObject"); }
const TScriptClass& NodeSetScriptClass() { return *FormAdapter().FindClass("TNodeSet"); }
const TScriptClass& TransferOrderScriptClass() { return *FormAdapter().FindClass("TPrzelewPodatkowy"); }

const TScriptClass& ObjectScriptClassOf(const OXNClass& cls) {
  // Registered on first use, with every published property of the class (its parents' included) readable
  // by name through the object model. GUI thread only, as every script run.
  static std::unordered_map<const OXNClass*, const TScriptClass*> registered;
  // Each OXNClass is registered at most once; later calls return the cached script class.
  if (auto it = registered.find(&cls); it != registered.end()) return *it->second;
  TScriptAdapter& adapter = FormAdapter();
  const bool node = cls.InheritsFrom(TNode::StaticClass());
  // "TNode" itself is the class registered with the unit; it gains TNode's properties here.
  const TScriptClass* parent = cls.ClassName() == "TNode" ? nullptr : node ? &NodeScriptClass() : &ObjectScriptClass();
  TScriptClass& script = adapter.AddClass(cls.ClassName(), parent);
  // Every published property, those of a family served by one accessor with an index (an owner's
  // "UrzadSkarbowyKod", "UrzadSkarbowyStr") among them: each has a name of its own.
  for (const OXNPropInfo* p : cls.Properties()) {
    const std::string name = p->Name;
    // Getter only: each property reads its value by name through GetFieldValue, with the name
    // captured by value so it outlives the loop.
    script.AddProperty(name, [name](void* self, const TScriptArgs&) {
      return TScriptVariant(static_cast<OXNObject*>(self)->GetFieldValue(name));
    });
  }
  registered[&cls] = &script;
  return script;
}

TScriptVariant ObjectScriptValue(OXNObject* object) {
  // A null object gives nil; otherwise the object gets the script class of its own run-time class.
  return object ? TScriptVariant::Object(object, &ObjectScriptClassOf(object->ClassType())) : TScriptVariant::Nil();
}

// Nodes go through the same path, so each node gets its node class's properties.
TScriptVariant NodeScriptValue(TNode* node) { return ObjectScriptValue(node); }

}  // namespace kv
