// In-place editing without a display: the character filter, reading numbers and expressions, committing,
// and moving between fields.
#include "documents/core/FormEditCore.h"

#include <algorithm>
#include <optional>

#include "core/Exceptions.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "definitions/FormDef.h"
#include "definitions/FormDefinition.h"
#include "documents/core/MathExpression.h"
#include "filled/FormReportData.h"
#include "filled/FormReportFields.h"
#include "vx/VXLib.h"

namespace kv {

namespace {

// The single message that EvalFloatValue and EvalIntValue raise for every failed read, whatever
// the exception raised below them said.
const char* const kInvalidExpression = "Nieprawidłowe wyrażenie.";

using MathExpression::NumberFormat;

// The search resumes after the inserted text, so inserted text is never scanned again, e.g.
// "-,5-,1" with "-," to "-0," becomes "-0,5-0,1".
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Steps 1-2 of reading a number: the expression or the plain number.
double ReadNumber(const TFormEditSettings& s, std::string& text) {
  // Only with the evaluator is the text tidied and rewritten; without it the text is read as a
  // plain number in the number format and stays as typed.
  if (s.NumericEvaluator) {
    std::string tidy;
    for (char c : text)
      if (c != ' ') tidy += c;
    // A comma right after -, +, * or / gets a zero before it so the evaluator sees a number, e.g.
    // "2*,5" becomes "2*0,5".
    static constexpr std::string_view kBareCommas[][2] = {{"-,", "-0,"}, {"+,", "+0,"}, {"*,", "*0,"}, {"/,", "/0,"}};
    for (const auto& rewrite : kBareCommas) ReplaceAll(tidy, rewrite[0], rewrite[1]);
    // A leading comma is read the same way: ",5" becomes "0,5".
    if (!tidy.empty() && tidy[0] == ',') tidy.insert(tidy.begin(), '0');
    // The caller's text changes only when the tidy form differs, and CommitText stores that tidied
    // text as the field's edit string.
    if (tidy != text) text = tidy;
    // An empty or all-space text reads as 0 without calling the evaluator.
    if (text.empty()) return 0;
    std::string result;
    // Any evaluator status other than mxOK raises; on success the result comes back as text and is
    // read with the same number format.
    if (MathExpression::Evaluate(text, result) != MathExpression::mxOK) throw Exception(kInvalidExpression);
    return StrToFloat(result, NumberFormat());
  }
  return StrToFloat(text, NumberFormat());
}

// CommitDate uses this to tell a text meant as a date from one that empties the date.
bool HasDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Only integer, double and currency fields get numeric settings; any other type keeps the
// defaults: etdString, no evaluator, no length limit, and EvalPrecision -1, so no rounding. With
// the evaluator the editor takes free text and has no MaxLength.
TFormEditSettings TextEditorSettings(const OXNFormField& f) {
  TFormEditSettings s;
  s.EvalTrunc = f.EvalTrunc;
  switch (f.FieldType) {
    case kFieldTypeInteger:
      s.NumericEvaluator = f.Evaluator;
      s.EditType = f.Evaluator ? OXNEditType::etdString : OXNEditType::etdInteger;
      s.EvalPrecision = 0;
      s.MaxLength = f.Evaluator ? 0 : f.MaxLength;
      break;
    case kFieldTypeDouble:
    case kFieldTypeCurrency:
      s.NumericEvaluator = f.Evaluator;
      s.EditType = f.Evaluator ? OXNEditType::etdString : OXNEditType::etdFloat;
      s.Precision = f.Precision;
      s.EvalPrecision = f.Precision;
      s.MaxLength = f.Evaluator ? 0 : f.MaxLength;
      break;
    default: break;
  }
  return s;
}

bool AcceptsChar(const TFormEditSettings& s, const std::string& text, char32_t c) {
  const bool backspace = c == 8;
  const bool digit = c >= '0' && c <= '9';
  // The evaluator's set admits only digits, backspace and "!()*+,-/^"; the type checks below can
  // only narrow it further.
  if (s.NumericEvaluator) {
    static const std::u32string allowed = U"!()*+,-/^";
    if (!backspace && !digit && allowed.find(c) == std::u32string::npos) return false;
  }
  // A float editor with Precision 0 is filtered like an integer one, so no comma can be typed.
  if (s.EditType == OXNEditType::etdInteger || (s.EditType == OXNEditType::etdFloat && s.Precision == 0)) {
    if (!backspace && !digit) return false;
  } else if (s.EditType == OXNEditType::etdFloat) {
    if (!backspace && !digit && c != ',') return false;
  }
  // The limit counts the UTF-8 characters already in text before c; backspace always passes so a
  // full field can be shortened. With MaxLength 5, "12345" rejects a sixth digit.
  if (s.MaxLength > 0 && !s.NumericEvaluator && !backspace && static_cast<int>(Utf8Length(text)) >= s.MaxLength)
    return false;
  return true;
}

double EvalFloatValue(const TFormEditSettings& s, std::string& text) {
  try {
    double value = ReadNumber(s, text);
    // A negative EvalPrecision skips rounding; otherwise the precision is passed negated, e.g. 2
    // as -2, with EvalTrunc passed through.
    if (s.EvalPrecision >= 0) value = VXLib::RoundDecimal(static_cast<int8_t>(-s.EvalPrecision), s.EvalTrunc, value);
    return value;
  } catch (const Exception&) {
    throw Exception(kInvalidExpression);
  }
}

int32_t EvalIntValue(const TFormEditSettings& s, std::string& text) {
  try {
    const double value = VXLib::RoundDecimal(0, s.EvalTrunc, ReadNumber(s, text));
    // The range check is made on the rounded double before the cast, so a value such as 3e9 raises
    // instead of being cast.
    if (value > 2147483647.0 || value < -2147483648.0) throw Exception(kInvalidExpression);
    return static_cast<int32_t>(value);
  } catch (const Exception&) {
    throw Exception(kInvalidExpression);
  }
}

// A String field takes the typed text as is and is always valid; an empty text in a numeric field
// is valid, with an empty edit string and 0.
void CommitText(OXNFormReportData& form, OXNFormField& f, const std::string& typed) {
  TFormReportFields& fields = form.Fields();
  const TFormEditSettings s = TextEditorSettings(f);
  auto valid = [&](bool v) { f.IsValid = f.EIsValid = v; };
  if (f.FieldType == kFieldTypeString) {
    valid(true);
    fields.SetEditAsString(f, typed, true);
    return;
  }
  std::string text = typed;
  if (text.empty()) {
    valid(true);
    fields.SetEditString(f, "", true);
    if (f.FieldType == kFieldTypeInteger) fields.SetEditInteger(f, 0, true);
    else if (f.FieldType == kFieldTypeCurrency) fields.SetEditCurrency(f, 0, true);
    else fields.SetEditDouble(f, 0, true);
    return;
  }
  try {
    // The typed text is stored before reading; after a good read the tidied text replaces it at
    // the end of the try, and on failure the catch stores what was typed.
    fields.SetEditString(f, text, true);
    if (f.FieldType == kFieldTypeInteger) {
      const int32_t value = EvalIntValue(s, text);
      // Validity is set only after the value was read, so a throw leaves it to the catch.
      valid(true);
      fields.SetEditInteger(f, value, true);
    } else {
      const double value = EvalFloatValue(s, text);
      valid(true);
      if (f.FieldType == kFieldTypeCurrency) fields.SetEditCurrency(f, value, true);
      else fields.SetEditDouble(f, value, true);
    }
    fields.SetEditString(f, text, true);
  } catch (const Exception&) {
    // Unreadable: invalid, 0, and what was typed stays the text the field shows (in red).
    valid(false);
    if (f.FieldType == kFieldTypeInteger) fields.SetEditInteger(f, 0, true);
    else if (f.FieldType == kFieldTypeCurrency) fields.SetEditCurrency(f, 0, true);
    else fields.SetEditDouble(f, 0, true);
    // The flags are set false again after the value setters ran, so the field ends invalid.
    f.IsValid = f.EIsValid = false;
    fields.SetEditString(f, typed, true);
  }
}

// With dayMonthYear, '/', '\' and '.' become '-' and the text is read as dd-mm-yyyy, e.g.
// "15.03.2024" is read as "15-03-2024".
std::optional<TDateTime> ReadTypedDate(const std::string& text, bool dayMonthYear) {
  if (!dayMonthYear) return TryStrToDate(text);
  TFormatSettings fs = FormatSettings();
  fs.ShortDateFormat = "dd-mm-yyyy";
  std::string dashed = text;
  std::replace_if(dashed.begin(), dashed.end(), [](char c) { return c == '/' || c == '\\' || c == '.'; }, '-');
  return TryStrToDate(dashed, fs);
}

std::string TypedDateText(TDateTime date, bool dayMonthYear) {
  if (!dayMonthYear) return DateToStr(date);
  TFormatSettings fs = FormatSettings();
  fs.ShortDateFormat = "dd-mm-yyyy";
  fs.DateSeparator = '-';
  return DateToStr(date, fs);
}

bool CommitDate(OXNFormReportData& form, OXNFormField& f, const std::string& text, bool dayMonthYear) {
  TFormReportFields& fields = form.Fields();
  // A text equal to what the field already shows changes nothing and answers true.
  if (text == FieldValueAsString(f, false)) return true;
  f.IsValid = f.EIsValid = true;
  if (!HasDigit(text)) {
    fields.SetEditString(f, text, true);
    fields.SetEditDate(f, 0, true);
    return true;
  }
  const std::optional<TDateTime> date = ReadTypedDate(text, dayMonthYear);
  if (date) {
    fields.SetEditString(f, text, true);
    fields.SetEditDate(f, *date, true);
    return true;
  }
  // An unreadable text restores the field's DDate both as the value and as the edit string, so the
  // typed text is dropped.
  const TDateTime shown = f.DDate;
  fields.SetEditDate(f, shown, true);
  fields.SetEditString(f, DateToStr(shown), true);
  return false;
}

bool MayTakeFocus(const OXNFormField& f) {
  return f.TabStop && !f.Static && !f.CrossOut && !f.IsLabel && f.Visible;
}

namespace {

// The same test as MayTakeFocus without Visible: a page whose only such fields are hidden still
// counts.
bool EditableOn(OXNFormDef& page) {
  for (int i = 0; i < page.FieldCount(); ++i) {
    const OXNFormField& f = page.GetField(i);
    if (f.TabStop && !f.Static && !f.CrossOut && !f.IsLabel) return true;
  }
  return false;
}

}  // namespace

// Fields are matched by address, so only the very object held by the page is found; a copy gives
// -1.
int FieldPosition(OXNFormReportData& form, int page, const OXNFormField& field) {
  OXNFormDefinition& d = form.Definition();
  if (page < 0 || page >= d.PageCount()) return -1;
  for (int i = 0; i < d.GetPage(page).FieldCount(); ++i)
    if (&d.GetPage(page).GetField(i) == &field) return i;
  return -1;
}

TFieldMove MoveToField(OXNFormReportData& form, int pageIndex, int index, bool backwards) {
  OXNFormDefinition& d = form.Definition();
  bool moved = false;  // passed over a field that may not take the focus: the editor closes all the same
  // Each pass moves one field (or to the next or previous page); a field that may not take the focus is
  // passed over by moving on from it.
  while (pageIndex >= 0 && pageIndex < d.PageCount()) {
    const int count = d.GetPage(pageIndex).FieldCount();
    if (backwards) {
      if (index <= 0) {
        // Leaving the first field backwards needs an editable field on any earlier page, not only
        // the previous one, and a previous page with fields; otherwise no field.
        bool before = false;
        for (int p = 0; p < pageIndex && !before; ++p) before = EditableOn(d.GetPage(p));
        if (pageIndex == 0 || !before || d.GetPage(pageIndex - 1).FieldCount() == 0) return {-1, nullptr, moved};
        --pageIndex;
        index = d.GetPage(pageIndex).FieldCount() - 1;
      } else {
        --index;
      }
    } else {
      // Forwards mirrors this: past the last field the move needs an editable field on some later
      // page and a next page with fields.
      if (index >= count - 1) {
        bool after = false;
        for (int p = pageIndex + 1; p < d.PageCount() && !after; ++p) after = EditableOn(d.GetPage(p));
        if (pageIndex + 1 >= d.PageCount() || !after || d.GetPage(pageIndex + 1).FieldCount() == 0)
          return {-1, nullptr, moved};
        ++pageIndex;
        index = 0;
      } else {
        ++index;
      }
    }
    OXNFormField& f = d.GetPage(pageIndex).GetField(index);
    if (MayTakeFocus(f)) return {pageIndex, &f, true};
    // Once a field was passed over, running out of pages still reports CloseEditor true.
    moved = true;
  }
  // Reached only when the starting page lies outside the pages: all defaults.
  return {};
}

}  // namespace kv
