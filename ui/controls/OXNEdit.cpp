// The text and number controls (OXNEdit.h).
#include "controls/OXNEdit.h"

#include <QFocusEvent>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <cmath>
#include <limits>

#include "core/Currency.h"
#include "core/Exceptions.h"
#include "core/Formats.h"
#include "dbforms/InfoFrm.h"
#include "engine/OXNObject.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

constexpr const char* kBadNumber = "Błędny format liczby, proszę poprawić.";

void Warn(QWidget* where, const char* text) { ShowInfo(nullptr, where, "Uwaga", text, {btOK}, pctExclamation, true); }

// The number typed so far, or nothing while it is only begun ("-", "12,") or is not a number.
std::optional<double> ReadNumber(const std::string& typed, bool& unfinished) {
  std::string text;
  for (char c : typed)
    if (c != ' ') text += c;
  unfinished = text.empty() || text == "-" || text.back() == ',' || text.back() == '.';
  if (unfinished) return std::nullopt;
  for (char& c : text)
    if (c == '.') c = ',';
  return TryStrToFloat(text);
}

// The number in the program's format without grouping, as the number edits show it.
QString NumberText(double value, int decimals) {
  return Q(FloatToStrF(value, TFloatFormat::ffFixed, 18, decimals));
}

}  // namespace

// ---- TOXNEdit -------------------------------------------------------------------------------------------

TOXNEdit::TOXNEdit(QWidget* parent) : TOXNLineEditBase(parent) {}

void TOXNEdit::LoadValue() {
  OXNObject* o = Object();
  setText(o != nullptr ? Q(o->GetAnsiString(Prop())) : QString());
}

void TOXNEdit::StoreValue() { Edit()->SetAnsiString(Prop(), S(text())); }

// ---- TOXNCurrencyEdit -----------------------------------------------------------------------------------

TOXNCurrencyEdit::TOXNCurrencyEdit(QWidget* parent) : TOXNEdit(parent) {
  setAlignment(Qt::AlignRight);
  setMaxLength(13);
  setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9 ]*[,.]?[0-9]*"), this));
}

void TOXNCurrencyEdit::LoadValue() {
  OXNObject* o = Object();
  setText(NumberText(o != nullptr ? o->GetCurrency(Prop()).ToDouble() : 0.0, 2));
}

void TOXNCurrencyEdit::StoreValue() {
  if (text().isEmpty()) return;
  OXNObject* o = Edit();
  bool unfinished = false;
  const std::optional<double> value = ReadNumber(S(text()), unfinished);
  if (unfinished) return;
  // A Currency holds at most 2^63 / 10 000.
  if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2e14) {
    Warn(this, kBadNumber);
    return;
  }
  try {
    o->SetCurrency(Prop(), Currency::FromScaled(std::llround(*value * Currency::Scale)));
  } catch (const Exception&) {
    Warn(this, kBadNumber);
  }
}

void TOXNCurrencyEdit::focusInEvent(QFocusEvent* event) {
  TOXNEdit::focusInEvent(event);
  if (!AutoFocusAfterDecimal) return;
  // After the platform's own focus selection: the digits behind the decimal separator.
  QTimer::singleShot(0, this, [this] {
    const qsizetype p = text().indexOf(QChar(FormatSettings().DecimalSeparator)) + 1;
    if (p > 0) setSelection(static_cast<int>(p), static_cast<int>(text().size() - p));
  });
}

// ---- TOXNNumericEdit, TOXNIntegerEdit -------------------------------------------------------------------

TOXNNumericEdit::TOXNNumericEdit(QWidget* parent) : TOXNEdit(parent) {
  setAlignment(Qt::AlignRight);
  setMaxLength(13);
}

void TOXNNumericEdit::LoadValue() {
  OXNObject* o = Object();
  const double v = o != nullptr ? o->GetDouble(Prop()) : 0.0;
  setText(Q(FloatToStr(v)));
}

void TOXNNumericEdit::StoreValue() {
  if (text().isEmpty()) return;
  OXNObject* o = Edit();
  bool unfinished = false;
  const std::optional<double> value = ReadNumber(S(text()), unfinished);
  if (unfinished) return;
  if (!value) throw EConvertError("'" + S(text()) + "' is not a valid floating point value");
  o->SetDouble(Prop(), *value);
}

TOXNIntegerEdit::TOXNIntegerEdit(QWidget* parent) : TOXNEdit(parent) {
  setAlignment(Qt::AlignRight);
  setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), this));
}

void TOXNIntegerEdit::LoadValue() {
  if (OXNObject* o = Object()) setText(QString::number(o->GetInteger(Prop())));
}

void TOXNIntegerEdit::StoreValue() {
  OXNObject* o = Edit();
  if (text().isEmpty() || text() == "-") return;
  const std::optional<int32_t> value = TryStrToInt(S(text()));
  if (!value) throw EConvertError("'" + S(text()) + "' is not a valid integer value");
  o->SetInteger(Prop(), *value);
}

// ---- TOXNMaskEdit, TOXNJvEdit, TOXNCalcEdit -------------------------------------------------------------

TOXNMaskEdit::TOXNMaskEdit(QWidget* parent) : TOXNLineEditBase(parent) {}

void TOXNMaskEdit::LoadValue() {
  OXNObject* o = Object();
  setText(o != nullptr ? Q(o->GetAnsiString(Prop())) : QString());
}

void TOXNMaskEdit::StoreValue() { Edit()->SetAnsiString(Prop(), NothingTyped() ? std::string() : S(text())); }

bool TOXNMaskEdit::NothingTyped() const {
  const QString mask = inputMask();
  if (mask.isEmpty()) return false;
  // The mask's literals: every character of its part before ";" that is no mask character, and each
  // character escaped by "\".
  QString literals;
  const qsizetype end = mask.indexOf(';') < 0 ? mask.size() : mask.indexOf(';');
  static const QString kMaskCharacters = QStringLiteral("AaNnXx90DdHhBb#><!");
  for (qsizetype i = 0; i < end; ++i) {
    if (mask[i] == '\\' && i + 1 < end) literals += mask[++i];
    else if (!kMaskCharacters.contains(mask[i])) literals += mask[i];
  }
  for (const QChar c : text())
    if (!c.isSpace() && !literals.contains(c)) return false;
  return true;
}

void TOXNMaskEdit::focusOutEvent(QFocusEvent* event) {
  TOXNLineEditBase::focusOutEvent(event);
  Entry([this] {
    if (!inputMask().isEmpty() && !hasAcceptableInput() && !NothingTyped())
      Warn(this, "Wprowadzony tekst ma nieprawidłowy format, proszę poprawić.");
  });
}

TOXNJvEdit::TOXNJvEdit(QWidget* parent) : TOXNLineEditBase(parent) {}

void TOXNJvEdit::LoadValue() {
  OXNObject* o = Object();
  setText(o != nullptr ? Q(o->GetAnsiString(Prop())) : QString());
}

void TOXNJvEdit::StoreValue() { Edit()->SetAnsiString(Prop(), S(text())); }

TOXNCalcEdit::TOXNCalcEdit(QWidget* parent) : TOXNLineEditBase(parent) { setAlignment(Qt::AlignRight); }

void TOXNCalcEdit::LoadValue() {
  OXNObject* o = Object();
  // The number is read through the property's text (any numeric type), whose grouping the lenient reader
  // skips.
  setText(Q(FloatToStr(o != nullptr ? LenientStrToFloat(o->GetAsAnsiString(Prop(), 4)) : 0.0)));
}

void TOXNCalcEdit::StoreValue() {
  OXNObject* o = Edit();
  o->SetAsAnsiString(Prop(), FloatToStr(LenientStrToFloat(S(text()))));
}

// ---- TOXNSpinEdit ---------------------------------------------------------------------------------------

TOXNSpinEdit::TOXNSpinEdit(QWidget* parent) : QSpinBox(parent), TOXNFieldControl(this) {
  setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  InitDataLink();
  // Every change of the text, readable or not (the spin box's own signal skips text it cannot read).
  QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this] { Entry([this] { Changed(); }); });
  // The arrows, the arrow keys and setValue change the text with its signals blocked; the value's own
  // signal comes for them as for typing, so a value the node already holds is not stored twice.
  QObject::connect(this, &QSpinBox::valueChanged, this, [this] { Entry([this] { Changed(); }); });
}

bool TOXNSpinEdit::HeldByNode() {
  if (DataLink().NodeSet() == nullptr || Prop().empty()) return false;  // not bound yet: nothing is held
  OXNObject* o = Object();
  const std::optional<int32_t> typed = TryStrToInt(S(cleanText()));
  return o != nullptr && typed && o->GetInteger(Prop()) == *typed;
}

bool TOXNSpinEdit::Readable() const { return TryStrToInt(S(cleanText())).has_value(); }

void TOXNSpinEdit::LoadValue() {
  if (OXNObject* o = Object()) setValue(o->GetInteger(Prop()));
}

void TOXNSpinEdit::StoreValue() {
  const std::optional<int32_t> typed = TryStrToInt(S(cleanText()));
  if (!typed) return;  // the property keeps its value
  Edit()->SetInteger(Prop(), *typed);
}

void TOXNSpinEdit::Changed() {
  if (!HasDataLink() || HeldByNode()) return;
  if (RunStore() && OnValueChanged) OnValueChanged(this);
}

void TOXNSpinEdit::keyPressEvent(QKeyEvent* event) {
  bool used = false;
  Entry([&] {
    if (OXNCloseOnReturn && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
      SaveAndCloseEditor();
      used = true;
    }
  });
  if (!used) QSpinBox::keyPressEvent(event);
}

void TOXNSpinEdit::focusOutEvent(QFocusEvent* event) {
  const bool unreadable = !Readable() && !isReadOnly();
  QSpinBox::focusOutEvent(event);
  if (!unreadable) return;
  Entry([this] {
    Warn(this, kBadNumber);
    if (DataLink().NodeSet() != nullptr) RunLoad();
  });
}

// ---- TOXNMemo -------------------------------------------------------------------------------------------

TOXNMemo::TOXNMemo(QWidget* parent) : QPlainTextEdit(parent), TOXNFieldControl(this) {
  setReadOnly(false);
  InitDataLink();
  QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] { Entry([this] { RunStore(); }); });
}

void TOXNMemo::LoadValue() {
  OXNObject* o = Object();
  if (o != nullptr) {
    QString text = Q(o->GetAnsiString(Prop()));
    text.replace("\r\n", "\n");
    setPlainText(text);
  } else {
    clear();
  }
  // The memo shows the link's read-only state again (a node locked elsewhere stays read-only).
  setReadOnly(DataLink().ReadOnly());
}

void TOXNMemo::StoreValue() {
  QString text = toPlainText();
  text.replace("\n", "\r\n");
  Edit()->SetAnsiString(Prop(), S(text));
}

}  // namespace kv
