// The rules of in-place editing that need no display: the text editor's character filter and its reading
// of typed numbers and arithmetic (MathExpression.h), the text editor's settings for a field, committing a
// typed text or date into the filled form (valid, or invalid with the text kept), and which field Tab and
// Shift+Tab move to, across pages. Used by the form page view's editors (documents/FormViewEditors.h);
// tests drive it directly. GUI thread. No Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/DateUtils.h"

namespace kv {

class OXNFormReportData;
struct OXNFormField;

enum class OXNEditType : uint8_t { etdString = 0, etdFloat = 1, etdInteger = 2 };

// The text editor's settings (TOXNFormEdit).
struct TFormEditSettings {
  bool NumericEvaluator = false;
  OXNEditType EditType = OXNEditType::etdString;
  int Precision = 0;       // decimals typed in etdFloat; 0 allows no comma
  int EvalPrecision = -1;  // decimals kept by the evaluated value; negative: no rounding
  bool EvalTrunc = false;
  int MaxLength = 0;  // characters typed (without the evaluator); 0: no limit
};

// The settings for a field of type Integer, Double, Currency or String.
TFormEditSettings TextEditorSettings(const OXNFormField& field);

// Whether character c typed into text passes the filter (Tab and Enter are the editor's own business).
// text counts characters, not bytes.
bool AcceptsChar(const TFormEditSettings& settings, const std::string& text, char32_t c);

// The committed number of the text; with the evaluator the text is first tidied (spaces dropped, "-,"
// read as "-0,", a leading "," as "0,") and changed in place. Raises kv::Exception "Nieprawidłowe
// wyrażenie." for text that cannot be read. An empty text is 0 with the evaluator.
double EvalFloatValue(const TFormEditSettings& settings, std::string& text);
int32_t EvalIntValue(const TFormEditSettings& settings, std::string& text);

// Writes the typed text of a text editor into the field (a number by the field's type, with the text kept
// as its edit string): valid, or, when the text cannot be read, invalid with 0 and the text kept.
void CommitText(OXNFormReportData& form, OXNFormField& field, const std::string& text);

// Writes a typed date: a text with digits must read as a date (day-month-year with dayMonthYear, else the
// program's short date format); a text without digits empties the date. A text that cannot be read
// restores the shown date; the answer is then false when the text had digits (the caller warns:
// kInvalidDateWarning).
bool CommitDate(OXNFormReportData& form, OXNFormField& field, const std::string& text, bool dayMonthYear);
// A typed date read as CommitDate reads it (no value for a text that is no date), and a date written as
// such a text (what the date editor shows for a date picked from its calendar).
std::optional<TDateTime> ReadTypedDate(const std::string& text, bool dayMonthYear);
std::string TypedDateText(TDateTime date, bool dayMonthYear);
inline constexpr const char* kInvalidDateWarning = "Wprowadzona data jest nieprawidłowa, proszę wpisać jeszcze raz.";

// A field may take the focus: TabStop, not Static, not CrossOut, not IsLabel, Visible.
bool MayTakeFocus(const OXNFormField& field);

// Where Tab (Shift+Tab: backwards) moves from field index of page: the page and field to edit, or none
// (Field nullptr; CloseEditor says whether the open editor is closed all the same).
struct TFieldMove {
  int Page = -1;
  OXNFormField* Field = nullptr;
  bool CloseEditor = false;
};
TFieldMove MoveToField(OXNFormReportData& form, int page, int fromIndex, bool backwards);
// The position of the field on its page (its index in the page's field list; -1 when not found).
int FieldPosition(OXNFormReportData& form, int page, const OXNFormField& field);

}  // namespace kv
