// The form's script programs and the names they reach through the form: the value handlers, the fixed
// context values with the tax period, and the host classes of the form engine.
#include "scripts/FormScripts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/Clock.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "engine/Node.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "nodesets/NodeSet.h"
#include "vx/VXLibNumbers.h"

namespace kv {

// ---- the tax period and the fixed context values ----

TTaxPeriod TaxPeriodOf(TDateTime today) {
  // The tax period lags a month until day 26: day 25 of month 1 of year y gives {y - 1, 12}, while
  // day 26 of month 3 of year y gives {y, 3}.
  int y = 0, m = 0, d = 0;
  DecodeDate(today, y, m, d);
  if (d >= 26) return {y, m};
  return m == 1 ? TTaxPeriod{y - 1, 12} : TTaxPeriod{y, m - 1};
}

namespace {

enum class TFixedName {
  Category, UserName, UserID, SelNode, Report, Date, Year, Year2d, Month, Day, TaxYear, TaxYear2d, TaxMonth,
  TaxDay, TaxKW, LastTaxDay, FirstDayInTaxYear, LastDayInTaxYear, FirstDayInTaxMonth, LastDayInTaxMonth
};

struct TFixedEntry {
  std::string_view Name;
  TFixedName Id;
};

// Matched by exact case in FindFixedName, so a script writing "taxmonth" reaches no fixed value
// and falls through to the field lookup.
constexpr TFixedEntry kFixedNames[] = {
    {"Category", TFixedName::Category},
    {"UserName", TFixedName::UserName},
    {"UserID", TFixedName::UserID},
    {"SelNode", TFixedName::SelNode},
    {"Report", TFixedName::Report},
    {"Date", TFixedName::Date},
    {"Year", TFixedName::Year},
    {"Year2d", TFixedName::Year2d},
    {"Month", TFixedName::Month},
    {"Day", TFixedName::Day},
    {"TaxYear", TFixedName::TaxYear},
    {"TaxYear2d", TFixedName::TaxYear2d},
    {"TaxMonth", TFixedName::TaxMonth},
    {"TaxDay", TFixedName::TaxDay},
    {"TaxKW", TFixedName::TaxKW},
    {"LastTaxDay", TFixedName::LastTaxDay},
    {"FirstDayInTaxYear", TFixedName::FirstDayInTaxYear},
    {"LastDayInTaxYear", TFixedName::LastDayInTaxYear},
    {"FirstDayInTaxMonth", TFixedName::FirstDayInTaxMonth},
    {"LastDayInTaxMonth", TFixedName::LastDayInTaxMonth},
};

// The size bound is a quick filter: the shortest entry, "Day", has 3 characters and the longest,
// "FirstDayInTaxMonth", has 18. Any other name is then compared with each entry in turn.
const TFixedEntry* FindFixedName(std::string_view name) {
  // Fixed names are short words beginning with an upper-case letter of these; field names rarely match.
  if (name.size() < 3 || name.size() > 18) return nullptr;
  for (const TFixedEntry& e : kFixedNames)
    if (e.Name == name) return &e;
  return nullptr;
}

// The int is stored as an int32_t variant, so scripts see every integer context value with that
// type.
TScriptVariant IntValue(int v) { return TScriptVariant(Variant(static_cast<int32_t>(v))); }
TScriptVariant DateValue(TDateTime v) { return TScriptVariant(Variant::Date(v)); }

}  // namespace

// Names that are not fixed return before the clock is read. Every value in one call derives from a
// single Today(), so Date, Year and the tax values agree even across midnight.
std::optional<TScriptVariant> FormContextValue(OXNFormReportData& form, std::string_view name, bool withObjects) {
  const TFixedEntry* e = FindFixedName(name);
  if (!e) return std::nullopt;
  const TDateTime today = Today();
  int y = 0, m = 0, d = 0;
  DecodeDate(today, y, m, d);
  const TTaxPeriod tax = TaxPeriodOf(today);
  switch (e->Id) {
    case TFixedName::Category:
      return TScriptVariant(Variant(OXNFormReportData::GetShortCategoryString(form.InstanceCategory)));
    case TFixedName::UserName: return TScriptVariant(Variant(form.Environment().UserName));
    case TFixedName::UserID: return TScriptVariant(Variant(form.Environment().UserID));
    case TFixedName::SelNode:
      // Without withObjects the object names answer nullopt, as if they were not fixed names at
      // all, so the caller's own lookup continues.
      if (!withObjects) return std::nullopt;
      return NodeScriptValue(form.Scripts().SelectedNode());
    case TFixedName::Report:
      if (!withObjects) return std::nullopt;
      return TScriptVariant::Object(&form, &FormScriptClass());
    case TFixedName::Date: return DateValue(today);
    case TFixedName::Year: return IntValue(y);
    case TFixedName::Year2d: return IntValue(y % 100);
    case TFixedName::Month: return IntValue(m);
    case TFixedName::Day: return IntValue(d);
    case TFixedName::TaxYear: return IntValue(tax.Year);
    case TFixedName::TaxYear2d: return IntValue(tax.Year % 100);
    case TFixedName::TaxMonth: return IntValue(tax.Month);
    // TaxDay is the calendar day of today, the same number as Day, not a day counted within the
    // tax month.
    case TFixedName::TaxDay: return IntValue(d);
    // The quarter of the tax month: months 1 to 3 give 1, and month 11 gives (11 - 1) / 3 + 1 = 4.
    case TFixedName::TaxKW: return IntValue((tax.Month - 1) / 3 + 1);
    // The length of the tax month, so a tax period of month 2 in a leap year gives 29.
    case TFixedName::LastTaxDay: return IntValue(DaysInAMonth(tax.Year, tax.Month));
    case TFixedName::FirstDayInTaxYear: return DateValue(EncodeDate(tax.Year, 1, 1));
    case TFixedName::LastDayInTaxYear: return DateValue(EncodeDate(tax.Year, 12, 31));
    case TFixedName::FirstDayInTaxMonth: return DateValue(EncodeDate(tax.Year, tax.Month, 1));
    case TFixedName::LastDayInTaxMonth:
      return DateValue(EncodeDate(tax.Year, tax.Month, DaysInAMonth(tax.Year, tax.Month)));
  }
  // Reached only if Id holds a value outside the enumerators, since every enumerator returns
  // above.
  return std::nullopt;
}

// ---- texts of numbers ----

std::string ScriptNumberText(double value, int precision) {
  // Below these magnitudes the fixed text with `precision` decimals holds at most 15 significant digits,
  // which FloatToStr's 15 digits then show in full, and no value is small enough for its exponent form.
  static constexpr double kLimit[] = {1e15, 1e14, 1e13, 1e12, 1e11};
  // The precision test must come before kLimit is indexed. Zero, NaN (the negated comparison is
  // true for it), too large magnitudes and precisions outside 0..4 all take FloatToStr. For
  // precision 2 the limit is 1e13.
  if (precision < 0 || precision > 4 || value == 0 || !(std::fabs(value) < kLimit[precision])) return FloatToStr(value);
  // The value is already rounded to `precision` decimals, so value * 10^precision lies next to a whole
  // number k (the product's own error is far below one half for these magnitudes) and the text is k with
  // the separator put in: no decimal conversion of the double is needed.
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  const double scaled = value * kScale[precision];
  const double whole = std::nearbyint(scaled);
  // Example with precision 2 and a comma separator: 12.5 scales to 1250, and the loop below strips
  // one zero, leaving u = 125 with 1 decimal. The digits '5', ',', '2', '1' are built backwards
  // and reversed to "12,5".
  if (std::fabs(scaled - whole) < 1e-6) {
    char digits[24];
    int64_t k = static_cast<int64_t>(whole);
    const bool negative = k < 0;
    // The magnitude is taken in unsigned arithmetic, and the sign is appended last so that it ends
    // up first after the reversal.
    uint64_t u = negative ? 0 - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
    int n = 0;
    int decimals = precision;
    // When every decimal is zero the separator is dropped too: 3.00 with precision 2 becomes u = 3
    // with no decimals, giving "3".
    while (decimals > 0 && u % 10 == 0) {  // trailing zeros of the decimals are not shown
      u /= 10;
      --decimals;
    }
    for (int i = 0; i < decimals; ++i, u /= 10) digits[n++] = static_cast<char>('0' + u % 10);
    if (decimals > 0) {
      digits[n++] = FormatSettings().DecimalSeparator;
    }
    // The do-while writes at least one integer digit. With precision 2, 0.05 gives u = 5 and the
    // digits '5', '0', separator, '0', which read "0,05".
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (negative) digits[n++] = '-';
    std::string text(static_cast<size_t>(n), '\0');
    std::reverse_copy(digits, digits + n, text.begin());
    return text;
  }
  // Used when value is not within 1e-6 of a multiple of 10^-precision, that is, when the
  // precondition does not hold: a fixed text with precision decimals, trimmed of trailing zeros
  // and the point, and then given the program's separator.
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (ec != std::errc()) return FloatToStr(value);
  const char* last = end;
  // With precision 0 to_chars writes no point, so there is nothing to trim.
  if (precision > 0) {
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
  }
  std::string text(buf, static_cast<size_t>(last - buf));
  if (const size_t dot = text.find('.'); dot != std::string::npos) text[dot] = FormatSettings().DecimalSeparator;
  return text;
}

// ---- the programs ----

TFormScripts::TFormScripts(OXNFormReportData& form, std::string_view code)
    : FForm(form), FReport(&FormScriptAdapter()), FLookUp(&FormScriptAdapter()) {
  // Both programs get the same host data, limits, handlers and source. Compile raises on the first
  // failure, so if FReport fails FLookUp is never compiled.
  for (TScriptProgram* p : {&FReport, &FLookUp}) {
    p->HostData = &form;
    p->MaxSteps = form.Environment().ScriptMaxSteps;
    p->MaxRecursion = form.Environment().ScriptMaxRecursion;
    // The handlers capture this, which is why TFormScripts cannot be copied: a copy would leave
    // the programs calling into the original.
    p->OnGetValue = [this](TScriptProgram&, TScriptName& name, TScriptVariant& value) { return GetValue(name, value); };
    p->OnSetValue = [this](TScriptProgram&, TScriptName& name, const TScriptVariant& value) {
      return SetValue(name, value);
    };
    p->Compile(code);
  }
}

namespace {

enum class TPrefix { None, Stored, Global, Edit, Shown };

// The prefix of a name (compared in upper case) and the name without it for E_ and V_.
TPrefix PrefixOf(std::string_view n, bool forWriting) {
  // Compares ASCII case-insensitively by turning lower-case letters of n into upper case, so p
  // must be written in upper case. The callers strip the two characters of E_ and V_ themselves.
  auto is = [&](const char* p, size_t len) {
    if (n.size() < len) return false;
    for (size_t i = 0; i < len; ++i)
      if ((n[i] >= 'a' && n[i] <= 'z' ? char(n[i] - 32) : n[i]) != p[i]) return false;
    return true;
  };
  for (const char* p : {"INT_", "STR_", "DBL_", "BOL_", "CUR_", "DAT_"})
    if (is(p, 4)) return TPrefix::Stored;
  for (const char* p : {"GINT_", "GSTR_", "GDBL_", "GBOL_", "GCUR_", "GDAT_"})
    if (is(p, 5)) return TPrefix::Global;
  if (is("E_", 2)) return TPrefix::Edit;
  // When reading, a V_ name is not a prefix, and the whole name is looked up as a field.
  if (forWriting && is("V_", 2)) return TPrefix::Shown;
  return TPrefix::None;
}

}  // namespace

// A slot's site is reused only while the definition's structure version and the form's context
// version equal those recorded by Keep. Otherwise nullptr makes the caller resolve the name again
// and Keep refresh the same site.
TFormScripts::TSite* TFormScripts::Cached(const TScriptName& name) const {
  if (!name.Site || !*name.Site || name.Indexed) return nullptr;
  auto* site = static_cast<TSite*>(*name.Site);
  if (site->Structure != FForm.Definition().StructureVersion() || site->Context != FForm.ContextVersion())
    return nullptr;
  return site;
}

// Indexed names and places without a slot are never cached, so they resolve on every access. The
// first resolution of a slot allocates a site owned by FSites, and later ones overwrite its
// fields.
void TFormScripts::Keep(TScriptName& name, TSite::TKind kind, OXNFormField* field) {
  if (!name.Site || name.Indexed) return;
  auto* site = static_cast<TSite*>(*name.Site);
  if (!site) {
    FSites.push_back(std::make_unique<TSite>());
    site = FSites.back().get();
    *name.Site = site;
  }
  site->Kind = kind;
  site->Structure = FForm.Definition().StructureVersion();
  site->Context = FForm.ContextVersion();
  site->Field = field;
}

bool TFormScripts::GetValue(TScriptName& name, TScriptVariant& value) {
  using TKind = TSite::TKind;
  // The cached kinds use name.Identifier, while the uncached path below uses name.FullName().
  if (const TSite* site = Cached(name)) {
    switch (site->Kind) {
      case TKind::Stored:
        value = TScriptVariant(FForm.StoredValues().GetStoredValueAsVariant(name.Identifier));
        return true;
      case TKind::Global: value = TScriptVariant(FForm.Catalogue()->GetGlobalValueAsVariant(name.Identifier)); return true;
      case TKind::EditField: value = TScriptVariant(FieldValueAsVariant(*site->Field, true)); return true;
      // The default covers Field and ShownField, both of which read the field's shown value
      // (false).
      default: value = TScriptVariant(FieldValueAsVariant(*site->Field, false)); return true;
    }
  }
  // Context objects come before fixed names and fields, so a context object shadows a field of the
  // same name. They are never cached. The casts are tried in order: OXNObject, then TNodeSet, then
  // the generic class.
  if (TObject* o = FForm.GetContextObject(name.Identifier)) {
    if (auto* object = dynamic_cast<OXNObject*>(o))
      value = ObjectScriptValue(object);
    else if (auto* set = dynamic_cast<TNodeSet*>(o))
      value = TScriptVariant::Object(set, &NodeSetScriptClass());
    else
      value = TScriptVariant::Object(o, &ObjectScriptClass());
    return true;
  }
  // Fixed values are not cached, so Date and the tax values follow the clock on every read.
  if (std::optional<TScriptVariant> fixed = FormContextValue(FForm, name.Identifier, true)) {
    value = std::move(*fixed);
    return true;
  }
  const std::string n = name.FullName();
  switch (PrefixOf(n, false)) {
    case TPrefix::Stored:
      value = TScriptVariant(FForm.StoredValues().GetStoredValueAsVariant(n));
      Keep(name, TKind::Stored, nullptr);
      break;
    case TPrefix::Global:
      // With no catalogue a global name is left unresolved and no site is kept.
      if (!FForm.Catalogue()) return false;
      value = TScriptVariant(FForm.Catalogue()->GetGlobalValueAsVariant(n));
      Keep(name, TKind::Global, nullptr);
      break;
    case TPrefix::Edit: {
      OXNFormField* f = FForm.Fields().GetField(std::string_view(n).substr(2), true);
      if (!f) return false;
      value = TScriptVariant(FieldValueAsVariant(*f, true));
      Keep(name, TKind::EditField, f);
      break;
    }
    default: {
      OXNFormField* f = FForm.Fields().GetField(n, true);
      if (!f) return false;
      value = TScriptVariant(FieldValueAsVariant(*f, false));
      Keep(name, TKind::Field, f);
      break;
    }
  }
  name.IndexUsed = true;
  return true;
}

bool TFormScripts::SetValue(TScriptName& name, const TScriptVariant& value) {
  using TKind = TSite::TKind;
  // Writing never reaches context objects or fixed names: such a name goes to the prefix and field
  // rules below.
  const Variant& v = value.AsVariant();
  // While the data sources load, E_ and V_ write both values.
  const bool both = FForm.Scripts().LoadingSource();
  if (const TSite* site = Cached(name)) {
    switch (site->Kind) {
      case TKind::Stored: FForm.StoredValues().SetStoredValueAsVariant(name.Identifier, v); return true;
      case TKind::Global: FForm.Catalogue()->SetGlobalValueAsVariant(name.Identifier, v); return true;
      case TKind::EditField: SetFieldValue(*site->Field, v, !both, false); return true;
      case TKind::ShownField: SetFieldValue(*site->Field, v, false, !both); return true;
      case TKind::Field: SetFieldValue(*site->Field, v, false, false); return true;
    }
  }
  const std::string n = name.FullName();
  switch (PrefixOf(n, true)) {
    case TPrefix::Stored:
      FForm.StoredValues().SetStoredValueAsVariant(n, v);
      Keep(name, TKind::Stored, nullptr);
      break;
    case TPrefix::Global:
      if (!FForm.Catalogue()) return false;
      FForm.Catalogue()->SetGlobalValueAsVariant(n, v);
      Keep(name, TKind::Global, nullptr);
      break;
    case TPrefix::Edit:
    case TPrefix::Shown: {
      OXNFormField* f = FForm.Fields().GetField(std::string_view(n).substr(2), true);
      if (!f) return false;
      // PrefixOf returned Edit or Shown here, so the first character alone tells which one.
      const bool edit = n[0] == 'E' || n[0] == 'e';
      SetFieldValue(*f, v, edit && !both, !edit && !both);
      Keep(name, edit ? TKind::EditField : TKind::ShownField, f);
      break;
    }
    default: {
      OXNFormField* f = FForm.Fields().GetField(n, true);
      if (!f) return false;
      SetFieldValue(*f, v, false, false);
      Keep(name, TKind::Field, f);
      break;
    }
  }
  name.IndexUsed = true;
  return true;
}

// One assignment of a script to a field: a text to a field of another type is shown as text; other values
// are converted by the field's type (numbers rounded by its precision) and written only when they differ.
void TFormScripts::SetFieldValue(OXNFormField& f, const Variant& v, bool editOnly, bool shownOnly) {
  // A text for a non-text field is kept as the shown text with ShowString set. The form is
  // notified even when that text is unchanged.
  if (v.IsString() && f.FieldType != kFieldTypeString) {
    f.DString = v.AsString();
    f.IsValid = true;
    f.ShowString = true;
    FForm.FieldChanged(f);
    return;
  }
  // ShowString is cleared before the equality checks, so even a write of an equal value makes the
  // field show its typed value again.
  f.ShowString = false;
  std::string text;
  switch (f.FieldType) {
    case kFieldTypeInteger: {
      const int32_t x = v.AsInteger();
      // Equality is tested against the shown value for shownOnly and against the edit value
      // otherwise; an equal value writes and notifies nothing. Then shownOnly sets DString and the
      // form's shown setter, editOnly sets only EDString, and neither sets both and passes true to
      // the edit setter.
      if (x == (shownOnly ? f.DInteger : f.EDInteger)) return;
      text = IntToStr(x);
      if (shownOnly) {
        f.DString = std::move(text);
        f.IsValid = true;
        f.Form->SetInteger(f, x);
      } else {
        if (!editOnly) f.DString = text;
        f.EDString = std::move(text);
        f.EIsValid = true;
        FForm.Fields().SetEditInteger(f, x, !editOnly);
      }
      return;
    }
    case kFieldTypeDouble:
    case kFieldTypeCurrency: {
      double x = v.AsDouble();
      // A negative precision means no rounding; larger ones are capped at 20 decimals. This
      // rounding gives ScriptNumberText its precondition for precisions 0 to 4.
      if (f.Precision >= 0)
        x = VXLib::RoundDecimal(static_cast<int8_t>(-std::min<int>(f.Precision, 20)), f.EvalTrunc, x);
      const bool currency = f.FieldType == kFieldTypeCurrency;
      const double current = shownOnly ? (currency ? f.DCurrency : f.DDouble) : (currency ? f.EDCurrency : f.EDDouble);
      if (x == current) return;
      text = ScriptNumberText(x, f.Precision);
      if (shownOnly) {
        f.DString = std::move(text);
        f.IsValid = true;
        if (currency) f.Form->SetCurrency(f, x);
        else f.Form->SetDouble(f, x);
      } else {
        if (!editOnly) f.DString = text;
        f.EDString = std::move(text);
        f.EIsValid = true;
        if (currency) FForm.Fields().SetEditCurrency(f, x, !editOnly);
        else FForm.Fields().SetEditDouble(f, x, !editOnly);
      }
      return;
    }
    case kFieldTypeBoolean: {
      const bool x = v.IsString() && Trim(v.AsString()) == "-1" ? true : v.AsBoolean();
      if (x == (shownOnly ? f.DBoolean : f.EDBoolean)) return;
      text = x ? "-1" : "0";
      if (shownOnly) {
        f.DString = std::move(text);
        f.IsValid = true;
        f.Form->SetBoolean(f, x);
      } else {
        if (!editOnly) f.DString = text;
        f.EDString = std::move(text);
        f.EIsValid = true;
        FForm.Fields().SetEditBoolean(f, x, !editOnly);
        // Check rules run only on the edit path, not for shown-only writes.
        FForm.Fields().ApplyCheckRules(f);
      }
      return;
    }
    case kFieldTypeDate: {
      const TDateTime x = v.AsDateTime();
      if (x == (shownOnly ? f.DDate : f.EDDate)) return;
      text = DateToStr(x);
      if (shownOnly) {
        f.DString = std::move(text);
        f.IsValid = true;
        f.Form->SetDate(f, x);
      } else {
        if (!editOnly) f.DString = text;
        f.EDString = std::move(text);
        f.EIsValid = true;
        FForm.Fields().SetEditDate(f, x, !editOnly);
      }
      return;
    }
    case kFieldTypeString: {
      text = VarToStr(v);
      // Text fields compare the converted text itself, so "5" and "05" count as different values.
      if (text == (shownOnly ? f.DString : f.EDString)) return;
      if (shownOnly) {
        f.IsValid = true;
        f.Form->SetString(f, text, true);
      } else {
        f.EIsValid = true;
        FForm.Fields().SetEditString(f, text, !editOnly);
      }
      return;
    }
    // Other field types take no value, but ShowString has already been cleared above.
    default: return;
  }
}

}  // namespace kv
