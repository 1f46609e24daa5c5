// The filled form's field logic: look-ups through the name index, typed access by field and by name with an
// index, the edit values, the mirrors, check groups and the small services around fields.
#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

#include "core/Formats.h"
#include "core/Text.h"
#include "engine/OXNExcept.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"

namespace kv {

namespace {

// Builds the look-up name for the by-name accessors. With index -1 the name is used as given;
// otherwise the decimal text of index is appended, so ("K", 3) gives "K3" and ("K", 0) gives "K0".
std::string IndexedName(std::string_view name, int index) {
  std::string n(name);
  if (index != -1) n += std::to_string(index);
  return n;
}

}  // namespace

// ---- look-ups ----

OXNFormField* TFormReportFields::GetField(std::string_view name, bool dontThrow) {
  // The index holds, for every name, the field the search over the pages finds: on each page the first
  // field of that name decides the page, and a page copy sends the search on to the next page.
  OXNFormDefinition& d = FForm.Definition();
  // The index is rebuilt when the definition's structure version has moved since the last build.
  // It is also rebuilt whenever it is empty, so a form with no indexed fields rescans its pages on
  // every call.
  if (FFieldIndexVersion != d.StructureVersion() || FFieldIndex.empty()) {
    FFieldIndex.clear();
    for (int p = 0; p < d.PageCount(); ++p) {
      OXNFormDef& page = d.GetPage(p);
      // These are the names already met on this page, held as views into the fields' NameUpper
      // strings.
      std::unordered_set<std::string_view> onPage;
      for (int i = 0; i < page.FieldCount(); ++i) {
        OXNFormField& f = page.GetField(i);
        // The name goes into onPage before the page-copy test. A first field of some name that is
        // a page copy still claims that name for the page, so no later field of the same name on
        // that page is indexed, and the search falls through to later pages.
        if (!onPage.insert(f.NameUpper).second || f.IsPageLinked) continue;
        // try_emplace never overwrites an existing entry, so the field from the earliest page
        // keeps the name.
        FFieldIndex.try_emplace(f.NameUpper, &f);
      }
    }
    FFieldIndexVersion = d.StructureVersion();
  }
  // Keys are upper-case, so the query is upper-cased the same way before the search.
  auto it = FFieldIndex.find(FormNameUpper(name));
  if (it != FFieldIndex.end()) return it->second;
  if (!dontThrow) throw OXNException("OXNFormReport.GetField: pole \"" + std::string(name) + "\" nie istnieje.");
  return nullptr;
}

// This is a plain scan in page order with no index. The first page whose GetField finds obj
// decides the result, and page copies are not passed over here.
OXNFormField& TFormReportFields::GetField(const TGmTextBoxObject* obj) {
  OXNFormDefinition& d = FForm.Definition();
  for (int p = 0; p < d.PageCount(); ++p)
    if (OXNFormField* f = d.GetPage(p).GetField(obj)) return *f;
  throw OXNException("OXNFormReport.GetField: pole nie istnieje.");
}

// This is a plain scan in page order. The first page that knows the XML name wins.
OXNFormField* TFormReportFields::GetFieldByXMLName(std::string_view xmlName, bool dontThrow) {
  OXNFormDefinition& d = FForm.Definition();
  for (int p = 0; p < d.PageCount(); ++p)
    if (OXNFormField* f = d.GetPage(p).GetFieldByXMLName(xmlName)) return f;
  if (!dontThrow)
    throw OXNException("OXNFormReport.GetFieldByXMLName: pole \"" + std::string(xmlName) + "\" nie istnieje.");
  return nullptr;
}

void TFormReportFields::UpdateLinkedFields(const OXNFormField& field) {
  // Mirrors of mirrors are followed as deep as pages can copy one another; a definition whose pages copy
  // each other in a circle stops there instead of recursing without end.
  OXNFormDefinition& d = FForm.Definition();
  // The guard lets at most PageCount + 1 calls nest. With 3 pages, depths 1 to 4 run and a fifth
  // nested call returns at once.
  if (FLinkDepth > d.PageCount()) return;
  // The destructor undoes the increment on every exit, including an exception thrown from
  // FieldChanged, so FLinkDepth always returns to its earlier value.
  struct TDepth {
    int& Depth;
    ~TDepth() { --Depth; }
  } depth{++FLinkDepth};
  // Page copies name their source by page index and field index. A field with no page gives -1, so
  // it matches only copies whose SourceFieldPageIndex is -1.
  int fieldPage = field.Form ? d.PageIndex(*field.Form) : -1;
  for (int p = 0; p < d.PageCount(); ++p) {
    OXNFormDef& page = d.GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      OXNFormField& f2 = page.GetField(i);
      if (&f2 == &field) continue;
      // A mirror is either linked by name to the field or a page copy pointing at the field's page
      // and index. Either kind qualifies.
      bool mirror = (f2.IsLinked && f2.SourceFieldName == field.Name) ||
                    (f2.IsPageLinked && f2.SourceFieldPageIndex == fieldPage && f2.SourceFieldIndex == field.Index);
      if (!mirror) continue;
      // Every typed shown value and IsValid are copied whatever the field's type. The edit values
      // of the mirror are left as they were.
      f2.DString = field.DString;
      f2.DCurrency = field.DCurrency;
      f2.DDouble = field.DDouble;
      f2.DInteger = field.DInteger;
      f2.DBoolean = field.DBoolean;
      f2.DDate = field.DDate;
      f2.IsValid = field.IsValid;
      // Any nested UpdateLinkedFields reached from this step counts against the depth guard above.
      FForm.FieldChanged(f2);
    }
  }
}

// ---- shown values ----

#define KV_BY_NAME_GETTER(Method, Type)                                    \
  Type TFormReportFields::Method(std::string_view name, int index) {       \
    return Method(*GetField(IndexedName(name, index), false));             \
  }
// Each by-name getter calls GetField with dontThrow false, so a missing name throws instead of
// yielding null. It then reads through the by-field overload.
KV_BY_NAME_GETTER(GetString, std::string)
KV_BY_NAME_GETTER(GetInteger, int32_t)
KV_BY_NAME_GETTER(GetDouble, double)
KV_BY_NAME_GETTER(GetBoolean, bool)
KV_BY_NAME_GETTER(GetDate, TDateTime)
KV_BY_NAME_GETTER(GetCurrency, double)
#undef KV_BY_NAME_GETTER

void TFormReportFields::SetString(OXNFormField& f, std::string_view value) {
  // DString is stored for every field type, but the change is reported only for String fields.
  f.DString = std::string(value);
  if (f.FieldType == kFieldTypeString) FForm.FieldChanged(f);
}

// Unlike SetString, these setters report the change whatever the field's type.
#define KV_SHOWN_SETTER(Method, Type, Member)                                        \
  void TFormReportFields::Method(OXNFormField& f, Type value) {                      \
    f.Member = value;                                                                \
    FForm.FieldChanged(f);                                                                 \
  }                                                                                  \
  void TFormReportFields::Method(std::string_view name, Type value, int index) {     \
    Method(*GetField(IndexedName(name, index), false), value);                       \
  }
KV_SHOWN_SETTER(SetInteger, int32_t, DInteger)
KV_SHOWN_SETTER(SetDouble, double, DDouble)
KV_SHOWN_SETTER(SetBoolean, bool, DBoolean)
KV_SHOWN_SETTER(SetDate, TDateTime, DDate)
KV_SHOWN_SETTER(SetCurrency, double, DCurrency)
#undef KV_SHOWN_SETTER

void TFormReportFields::SetString(std::string_view name, std::string_view value, int index) {
  SetString(*GetField(IndexedName(name, index), false), value);
}

// ---- shown and edit values with their texts ----

void TFormReportFields::SetStrings(std::string_view name, std::string_view value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  // Both the edit text and the shown text end up holding the same copy of value.
  f.DString = f.EDString = std::string(value);
  if (f.FieldType == kFieldTypeString) FForm.FieldChanged(f);
}

void TFormReportFields::SetIntegers(std::string_view name, int32_t value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  // The shown and edit numbers and both texts are set together. For example, 42 gives DInteger 42
  // and the texts "42".
  f.DInteger = f.EDInteger = value;
  f.DString = f.EDString = IntToStr(value);
  FForm.FieldChanged(f);
}

void TFormReportFields::SetDoubles(std::string_view name, double value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DDouble = f.EDDouble = value;
  // Both texts are the FloatToStr form of the same double that is stored.
  f.DString = f.EDString = FloatToStr(value);
  FForm.FieldChanged(f);
}

void TFormReportFields::SetCurrencies(std::string_view name, double value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DCurrency = f.EDCurrency = value;
  // The texts come from the Currency form of value, while DCurrency and EDCurrency keep the double
  // as passed.
  f.DString = f.EDString = CurrToStr(Currency::FromDouble(value));
  FForm.FieldChanged(f);
}

void TFormReportFields::SetDates(std::string_view name, TDateTime value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  f.DDate = f.EDDate = value;
  f.DString = f.EDString = DateToStr(value);
  FForm.FieldChanged(f);
}

void TFormReportFields::SetBooleans(std::string_view name, bool value, int index) {
  OXNFormField& f = *GetField(IndexedName(name, index), false);
  // No text is written; DString and EDString keep whatever they held.
  f.DBoolean = f.EDBoolean = value;
  FForm.FieldChanged(f);
}

// ---- conversions through the page ----

Variant TFormReportFields::GetAsVariant(OXNFormField& f) { return FieldValueAsVariant(f, false); }
Variant TFormReportFields::GetAsVariant(std::string_view name, int index) {
  return GetAsVariant(*GetField(IndexedName(name, index), false));
}
// The conversion is done by the field's page (f.Form), which is dereferenced here, so the field
// must belong to a page.
void TFormReportFields::SetAsVariant(OXNFormField& f, const Variant& value) { f.Form->SetAsVariant(f, value); }
void TFormReportFields::SetAsVariant(std::string_view name, const Variant& value, int index) {
  SetAsVariant(*GetField(IndexedName(name, index), false), value);
}
std::string TFormReportFields::GetAsString(OXNFormField& f) { return FieldValueAsString(f, false); }
// The by-name GetAsString and SetAsString take no index; the name is looked up exactly as given.
std::string TFormReportFields::GetAsString(std::string_view name) { return GetAsString(*GetField(name, false)); }
void TFormReportFields::SetAsString(OXNFormField& f, std::string_view value) { f.Form->SetAsString(f, value); }
void TFormReportFields::SetAsString(std::string_view name, std::string_view value) {
  SetAsString(*GetField(name, false), value);
}

// ---- edit values ----

void TFormReportFields::SetEditString(OXNFormField& f, std::string_view value, bool setViewVal) {
  f.EDString = std::string(value);
  // Without setViewVal only the edit text changes, and the shown text stays as it was.
  if (setViewVal) f.DString = f.EDString;
  if (f.FieldType == kFieldTypeString) FForm.FieldChanged(f);
}

// This overload ignores setViewVal and goes through the page's SetEditString, so it need not
// behave like the by-field overload above.
void TFormReportFields::SetEditString(std::string_view name, std::string_view value, bool /*setViewVal*/) {
  OXNFormField& f = *GetField(name, false);
  f.Form->SetEditString(f, value);
}

#define KV_EDIT_SETTER(Method, Type, EditMember, ShownMember)                       \
  void TFormReportFields::Method(OXNFormField& f, Type value, bool setViewVal) {    \
    f.EditMember = value;                                                           \
    if (setViewVal) f.ShownMember = value;                                          \
    FForm.FieldChanged(f);                                                                \
  }
KV_EDIT_SETTER(SetEditInteger, int32_t, EDInteger, DInteger)
KV_EDIT_SETTER(SetEditDouble, double, EDDouble, DDouble)
KV_EDIT_SETTER(SetEditBoolean, bool, EDBoolean, DBoolean)
KV_EDIT_SETTER(SetEditDate, TDateTime, EDDate, DDate)
KV_EDIT_SETTER(SetEditCurrency, double, EDCurrency, DCurrency)
#undef KV_EDIT_SETTER

std::string TFormReportFields::GetEditAsString(OXNFormField& f) { return FieldValueAsString(f, true); }
std::string TFormReportFields::GetEditAsString(std::string_view name) {
  return GetEditAsString(*GetField(name, false));
}
Variant TFormReportFields::GetEditAsVariant(OXNFormField& f) { return FieldValueAsVariant(f, true); }
Variant TFormReportFields::GetEditAsVariant(std::string_view name) { return GetEditAsVariant(*GetField(name, false)); }
void TFormReportFields::SetEditAsString(OXNFormField& f, std::string_view value, bool setViewVal) {
  f.Form->SetEditAsString(f, value, setViewVal);
}
void TFormReportFields::SetEditAsString(std::string_view name, std::string_view value, bool setViewVal) {
  SetEditAsString(*GetField(name, false), value, setViewVal);
}
void TFormReportFields::SetEditAsVariant(OXNFormField& f, const Variant& value, bool setViewVal) {
  f.Form->SetEditAsVariant(f, value, setViewVal);
}
void TFormReportFields::SetEditAsVariant(std::string_view name, const Variant& value, bool setViewVal) {
  SetEditAsVariant(*GetField(name, false), value, setViewVal);
}

// Each page clears its own values. false is passed to every page alike.
void TFormReportFields::ClearData() {
  OXNFormDefinition& d = FForm.Definition();
  for (int p = 0; p < d.PageCount(); ++p) d.GetPage(p).ClearData(false);
}

// ---- check groups ----

namespace {

// Every Boolean field of the form but one, page by page and field by field.
template <class F>
void ForOtherBooleans(OXNFormDefinition& form, const OXNFormField& self, F&& visit) {
  // visit returning true ends the whole walk at once, not just the current page.
  for (int p = 0; p < form.PageCount(); ++p) {
    OXNFormDef& page = form.GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      OXNFormField& f = page.GetField(i);
      // The field itself is skipped by address, so a same-named copy elsewhere is still visited.
      if (&f != &self && f.FieldType == kFieldTypeBoolean && visit(f)) return;
    }
  }
}

}  // namespace

// The state is read from the edit value. A checked box first clears its group and then drives its
// linked boxes; an unchecked box first passes its state to its linked boxes, and only then may
// another box of its group be checked.
void TFormReportFields::ApplyCheckRules(OXNFormField& field) {
  if (field.FieldType != kFieldTypeBoolean) return;
  const bool checked = field.EDBoolean;
  if (checked) UnCheckOtherInGroup(field);
  SynchronizeLinkedChecks(field, checked);
  if (!checked) CheckOneInGroup(field);
}

void TFormReportFields::UnCheckOtherInGroup(OXNFormField& field) {
  // A CheckGroupID of 0 means the box belongs to no group.
  if (field.CheckGroupID == 0) return;
  ForOtherBooleans(FForm.Definition(), field, [&](OXNFormField& f) {
    // A box counts as checked when either its edit or its shown value is true. Both values are
    // then set to false.
    if (f.CheckGroupID == field.CheckGroupID && (f.EDBoolean || f.DBoolean)) {
      SetEditBoolean(f, false, true);
      // The linked boxes of each unchecked box follow it, but the links of those linked boxes are
      // not followed further.
      SynchronizeLinkedChecks(f, false);
    }
    return false;
  });
}

void TFormReportFields::SynchronizeLinkedChecks(OXNFormField& field, bool checked) {
  if (field.CheckLinkID == 0) return;
  ForOtherBooleans(FForm.Definition(), field, [&](OXNFormField& f) {
    // Only boxes whose edit or shown state differs are rewritten, so boxes that already agree get
    // no field-changed step.
    if (f.CheckLinkID == field.CheckLinkID && (f.EDBoolean != checked || f.DBoolean != checked))
      SetEditBoolean(f, checked, true);
    return false;
  });
}

void TFormReportFields::CheckOneInGroup(OXNFormField& field) {
  if (field.CheckGroupID == 0 || !field.ForceCheckInGroup) return;
  // The first pass considers only boxes checked by default; the second pass considers any box of
  // the group.
  for (bool byDefault : {true, false}) {
    OXNFormField* pick = nullptr;
    ForOtherBooleans(FForm.Definition(), field, [&](OXNFormField& f) {
      // A box qualifies unless both its values are true, so a box checked in only one of them can
      // be picked and then set fully. The field itself is never a candidate, so in a group of one,
      // nothing gets checked.
      if (f.CheckGroupID == field.CheckGroupID && !(f.EDBoolean && f.DBoolean) && (!byDefault || f.CheckedByDefault))
        pick = &f;
      // The walk stops at the first qualifying box, so page order decides which box is picked.
      return pick != nullptr;
    });
    if (pick) {
      SetEditBoolean(*pick, true, true);
      SynchronizeLinkedChecks(*pick, true);
      return;
    }
  }
}

// ---- services around fields ----

void TFormReportFields::SplitFieldName(std::string_view name, std::string& baseName, int& index) {
  // Scans backwards over trailing ASCII digits. "K12" gives baseName "K" and index 12, "K" gives
  // index -1, and "123" gives an empty baseName and index 123.
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  baseName = std::string(name.substr(0, digits));
  index = -1;
  if (digits == name.size()) return;
  int64_t n = 0;
  // The value is clamped at INT32_MAX on every step, so a long run of digits yields INT32_MAX.
  // Since n never exceeds INT32_MAX, n * 10 stays inside int64. Leading zeros vanish, so "K007"
  // gives 7, which IndexedName turns back into "K7".
  for (char c : name.substr(digits)) n = std::min<int64_t>(n * 10 + (c - '0'), INT32_MAX);
  index = static_cast<int>(n);
}

int TFormReportFields::GetMinFloatPrecision(std::string_view name) {
  const OXNFormField& f = *GetField(name, false);
  // When the trimmed edit text does not parse as a float, the field's Precision is returned
  // unchanged.
  if (!TryStrToFloat(Trim(f.EDString))) return f.Precision;
  const std::string text = Trim(f.EDString);
  // Decimals are counted after the first comma or dot. "12,345" gives 3, so with Precision 2 the
  // result is 3; "12" gives 0, and Precision stands.
  const size_t sep = text.find_first_of(",.");
  const int typed = sep == std::string::npos ? 0 : static_cast<int>(text.size() - sep - 1);
  return std::max<int>(f.Precision, typed);
}

std::vector<OXNFormField*> TFormReportFields::GetSlaveFields(const OXNFormField& master) {
  std::vector<OXNFormField*> slaves;
  // An empty list is returned when SlaveFieldsCount is 0 or the master has no page. Otherwise the
  // count is not used as a limit.
  if (master.SlaveFieldsCount == 0 || !master.Form) return slaves;
  OXNFormDef& page = *master.Form;
  for (int i = 0; i < page.FieldCount(); ++i) {
    OXNFormField& f = page.GetField(i);
    // Only the master's own page is searched, and slaves are matched on MasterField equal to the
    // master's Name.
    if (&f != &master && f.MasterField == master.Name) slaves.push_back(&f);
  }
  return slaves;
}

std::string TFormReportFields::GetLookupFormClassName(const OXNFormField& field) {
  if (!field.LookupFormClass.empty()) return field.LookupFormClass;
  // The script's class is used only when the field names no class of its own.
  return FForm.Scripts().GetLookUpClassScript();
}

bool TFormReportFields::FieldHasButton(const OXNFormField& field) {
  // The second test falls back to the script's class, so a field with HasButton shows a button
  // when either it or the script names a class.
  return field.HasButton && (!field.LookupFormClass.empty() || !GetLookupFormClassName(field).empty());
}

// Fields are walked in page order. The first Date field with role cdDate ends the walk with its
// shown date unchanged; otherwise each of year, month and day is taken from the first field that
// yields a nonzero value for its role.
TDateTime TFormReportFields::GetContextDate() {
  int year = 0, month = 0, day = 0;
  // The lenient whole-number reading of a text; nullopt when there is no digit to read.
  auto number = [](std::string_view text) -> std::optional<int> {
    // A text with no digit gives nullopt and leaves the target at 0. Otherwise the 64-bit lenient
    // reading is clamped into int range.
    if (text.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
    int64_t v = LenientStrToInt(text);
    return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  };
  OXNFormDefinition& definition = FForm.Definition();
  for (int p = 0; p < definition.PageCount(); ++p) {
    OXNFormDef& page = definition.GetPage(p);
    for (int i = 0; i < page.FieldCount(); ++i) {
      const OXNFormField& f = page.GetField(i);
      int y = 0, m = 0, d = 0;
      // Only a Date field is decoded; for other field types y, m and d stay 0.
      if (f.FieldType == kFieldTypeDate) DecodeDate(f.DDate, y, m, d);
      auto single = [&](int& target, int fromDate) {
        // A slot is filled only while it is still 0. A field yielding 0 therefore leaves the slot
        // open for later fields.
        if (target != 0) return;
        if (f.FieldType == kFieldTypeInteger) target = f.DInteger;
        else if (f.FieldType == kFieldTypeDate) target = fromDate;
        else if (f.FieldType == kFieldTypeString) {
          if (auto n = number(f.DString)) target = *n;
        }
      };
      switch (f.ContextDate) {
        case TFormsContextDate::cdDate:
          if (f.FieldType == kFieldTypeDate) return f.DDate;
          break;
        case TFormsContextDate::cdYear: single(year, y); break;
        case TFormsContextDate::cdMonth: single(month, m); break;
        case TFormsContextDate::cdDay: single(day, d); break;
        case TFormsContextDate::cdYearMonth:
        case TFormsContextDate::cdMonthYear:
          // The combined roles are skipped only when both year and month are already set. A Date
          // field supplies both from its decoded date.
          if (year != 0 && month != 0) break;
          if (f.FieldType == kFieldTypeDate) {
            year = y;
            month = m;
          } else if (f.FieldType == kFieldTypeString && Utf8Length(f.DString) >= 6) {
            bool ym = f.ContextDate == TFormsContextDate::cdYearMonth;
            size_t len = Utf8Length(f.DString);
            // The text is read by character position. For a 7-character text, cdYearMonth reads
            // characters 0 to 3 as the year and 5 to 6 as the month, while cdMonthYear reads 0 to
            // 1 as the month and 3 to 6 as the year.
            auto yv = number(ym ? Utf8Copy(f.DString, 0, 4) : Utf8Copy(f.DString, len - 4, 4));
            auto mv = number(ym ? Utf8Copy(f.DString, len - 2, 2) : Utf8Copy(f.DString, 0, 2));
            // Both parts must hold a digit. Otherwise year and month are both set to 0, replacing
            // any value an earlier field gave either of them.
            year = yv && mv ? *yv : 0;
            month = yv && mv ? *mv : 0;
          }
          break;
        case TFormsContextDate::cdQuarter:
          if (month != 0) break;
          // A quarter becomes its last month, so quarter 2 gives month 6. This applies only while
          // month is still 0.
          if (f.FieldType == kFieldTypeInteger) month = 3 * f.DInteger;
          else if (f.FieldType == kFieldTypeString) {
            if (auto n = number(f.DString)) month = 3 * *n;
          }
          break;
        default: break;
      }
    }
  }
  // Without a year the result is 0, even if a month or day was found.
  if (year == 0) return 0;
  // A missing month becomes 12 and a missing day becomes 1, so a year alone gives the first of
  // December of that year.
  return EncodeDate(year, month == 0 ? 12 : month, day == 0 ? 1 : day);
}

}  // namespace kv
