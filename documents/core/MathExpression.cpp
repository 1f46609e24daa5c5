// The expression evaluator: bracket check, constants, reduction of round brackets innermost first into
// "[result]" tokens, then the flat evaluation of a token list level by level.
#include "documents/core/MathExpression.h"

#include <cmath>
#include <list>
#include <numbers>

#include "core/Exceptions.h"
#include "core/Formats.h"

namespace kv::MathExpression {

// Numbers are read and written with the program's format: decimal comma, no thousands separator.
const TFormatSettings& NumberFormat() {
  static const TFormatSettings fs = [] {
    TFormatSettings s = FormatSettings();
    s.DecimalSeparator = ',';
    s.ThousandSeparator = '\0';
    return s;
  }();
  return fs;
}

namespace {

constexpr size_t kMaxTokenLength = 255;  // longer tokens are cut

using TTokens = std::list<std::string>;

std::string ToText(double value) { return FloatToStr(value, NumberFormat()); }
double ToNumber(const std::string& token) { return StrToFloat(token, NumberFormat()); }

// ParenthesesBalanced: only the round brackets count; "()" pairs are removed until none is left.
bool ParenthesesBalanced(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    else if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigitClass(char c) { return (c >= '0' && c <= '9') || c == ','; }
bool IsOperator(char c) { return c == '+' || c == '-' || c == '*' || c == '/' || c == '^' || c == '!'; }

bool IsNumberToken(const std::string& t) {
  if (t.empty()) return false;
  if (t[0] == '+' || t[0] == '-') return t.size() > 1;
  return t[0] == ',' || t[0] == '.' || (t[0] >= '0' && t[0] <= '9');
}

// IsFunctionToken: a token beginning with a letter; an empty token (from "()") is no expression at all.
bool IsFunctionToken(const std::string& t) {
  if (t.empty()) throw Exception("Invalid expression");
  return IsLetter(t[0]);
}

// A result the program cannot write as a number ends the evaluation with mxOverflow.
uint16_t Store(std::string& token, double value) {
  if (!std::isfinite(value)) return mxOverflow;
  token = ToText(value);
  return mxOK;
}

uint16_t ApplyFunction(const std::string& name, double x, std::string& out) {
  double r;
  if (name == "ln") {
    if (x <= 0) return mxDomain;
    r = std::log(x);
  } else if (name == "sin") {
    r = std::sin(x);
  } else if (name == "cos") {
    r = std::cos(x);
  } else if (name == "tan") {
    if (std::cos(x) == 0) return mxDomain;
    r = std::sin(x) / std::cos(x);
  } else if (name == "ctg") {
    if (std::sin(x) == 0) return mxDomain;
    r = std::cos(x) / std::sin(x);
  } else if (name == "abs") {
    r = std::fabs(x);
  } else if (name == "sqrt") {
    if (x < 0) return mxDomain;
    r = std::sqrt(x);
  } else {
    return mxUnknownFunction;
  }
  return Store(out, r);
}

// Factorial of the whole part of a number >= 0; 0! is 1. Past 170! no double holds the product.
uint16_t Factorial(double value, std::string& out) {
  const double n = std::trunc(value);
  if (n > 170) return mxOverflow;
  double product = 1;
  for (int i = 2; i <= static_cast<int>(n); ++i) product *= i;
  return Store(out, product);
}

uint16_t Power(double base, double exponent, std::string& out) {
  if (exponent > 0 && exponent < 1 && base < 0) return mxNegative;
  double r;
  if (exponent == std::trunc(exponent)) {
    r = std::pow(base, exponent);  // a whole exponent: the product of repeated multiplication
  } else if (base == 0) {
    r = exponent > 0 ? 0 : HUGE_VAL;
  } else {
    if (base < 0) throw Exception("Invalid floating point operation");
    r = std::exp(exponent * std::log(base));
  }
  return Store(out, r);
}

uint16_t Binary(char op, double left, double right, std::string& out) {
  switch (op) {
    case '^': return Power(left, right, out);
    case '/':
      if (right == 0) return mxDivisionByZero;
      return Store(out, left / right);
    case '*': return Store(out, left * right);
    case '-': return Store(out, left - right);
    default: return Store(out, left + right);
  }
}

// One pass of a binary level over the list; changed tells whether an operation was done.
uint16_t BinaryPass(TTokens& tokens, char op, bool& changed) {
  for (auto left = tokens.begin(); left != tokens.end();) {
    auto middle = std::next(left);
    if (middle == tokens.end()) break;
    auto right = std::next(middle);
    if (right == tokens.end()) break;
    if (middle->size() != 1 || (*middle)[0] != op) {
      ++left;
      continue;
    }
    if (!IsNumberToken(*left) || !IsNumberToken(*right)) return mxNotANumber;  // CheckOperands
    if (uint16_t code = Binary(op, ToNumber(*left), ToNumber(*right), *left)) return code;
    tokens.erase(middle, std::next(right));
    changed = true;  // the scan goes on from the result: chains run from left to right
  }
  return mxOK;
}

uint16_t FunctionPass(TTokens& tokens, bool& changed) {
  for (auto it = tokens.begin(); it != tokens.end(); ++it) {
    if (!IsFunctionToken(*it)) continue;
    auto next = std::next(it);
    if (next == tokens.end()) break;
    if (uint16_t code = ApplyFunction(*it, ToNumber(*next), *it)) return code;
    tokens.erase(next);
    changed = true;
  }
  return mxOK;
}

uint16_t FactorialPass(TTokens& tokens, bool& changed) {
  for (auto it = tokens.begin(); it != tokens.end(); ++it) {
    auto next = std::next(it);
    if (next == tokens.end()) break;
    if (*next != "!") continue;
    if (!IsNumberToken(*it)) return mxNotANumber;
    const double value = ToNumber(*it);
    if (value < 0) return mxNegative;
    if (uint16_t code = Factorial(value, *it)) return code;
    tokens.erase(next);
    changed = true;
  }
  return mxOK;
}

// EvaluateTokens: level by level, each level repeated while its pass changed something; a list of one
// token ends the evaluation after the pass that left it (a lone empty token still meets the function level).
uint16_t EvaluateTokens(TTokens& tokens) {
  for (int level = 1; level <= 7; ++level) {
    bool changed = true;
    while (changed) {
      changed = false;
      uint16_t code;
      switch (level) {
        case 1: code = FunctionPass(tokens, changed); break;
        case 2: code = FactorialPass(tokens, changed); break;
        case 3: code = BinaryPass(tokens, '^', changed); break;
        case 4: code = BinaryPass(tokens, '/', changed); break;
        case 5: code = BinaryPass(tokens, '*', changed); break;
        case 6: code = BinaryPass(tokens, '-', changed); break;
        default: code = BinaryPass(tokens, '+', changed); break;
      }
      if (code != mxOK || tokens.size() <= 1) return code;
    }
  }
  return mxOK;
}

// Tokenising: a new token starts whenever the character class changes; each operator is a token of its
// own; "[" ... "]" is one number token without its brackets; a character of no class joins the token being
// built; a leading sign gets a "0" token before it; a null character ends the text.
TTokens Tokenise(std::string_view text) {
  TTokens tokens;
  enum class TClass { None, Letter, Number, Other } current = TClass::None;
  std::string token;
  bool open = false;  // a token is being built
  auto flush = [&] {
    if (open) tokens.push_back(token.substr(0, kMaxTokenLength));
    token.clear();
    open = false;
    current = TClass::None;
  };
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) tokens.emplace_back("0");
  for (size_t i = 0; i < text.size() && text[i] != '\0'; ++i) {
    const char c = text[i];
    if (c == '[') {
      flush();
      size_t end = text.find(']', i + 1);
      if (end == std::string_view::npos) end = text.size();
      std::string_view inner = text.substr(i + 1, end - i - 1);
      inner = inner.substr(0, inner.find('\0'));
      tokens.emplace_back(inner.substr(0, kMaxTokenLength));
      i = end;
      continue;
    }
    if (IsOperator(c)) {
      flush();
      tokens.emplace_back(1, c);
      continue;
    }
    const TClass cls = IsLetter(c) ? TClass::Letter : IsDigitClass(c) ? TClass::Number : TClass::Other;
    if (open && cls != TClass::Other && cls != current) flush();
    token += c;
    if (!open || cls != TClass::Other) current = cls;
    open = true;
  }
  flush();
  return tokens;
}

// EvaluateFlat: a text without round brackets.
uint16_t EvaluateFlat(std::string text, std::string& result) {
  result.clear();
  if (text.empty()) return mxOK;
  static constexpr std::string_view kRewrites[][2] = {{"+-", "-"}, {"-+", "-"}, {"--", "+"}, {"++", "+"},
                                                       {"[[", "["}, {"]]", "]"}, {":", "/"},  {"**", "^"},
                                                       {".", ","}};
  for (bool again = true; again;) {
    again = false;
    for (const auto& rewrite : kRewrites) {
      if (text.find(rewrite[0]) == std::string::npos) continue;
      ReplaceAll(text, rewrite[0], rewrite[1]);
      again = true;
    }
  }
  TTokens tokens = Tokenise(text);
  const uint16_t code = EvaluateTokens(tokens);
  if (code == mxOK && !tokens.empty()) result = tokens.front();
  return code;
}

// ReduceParentheses: every round-bracketed part, innermost first, becomes "[" + its value + "]".
uint16_t ReduceParentheses(std::string& text) {
  for (size_t close = text.find(')'); close != std::string::npos; close = text.find(')')) {
    const size_t open = text.rfind('(', close);
    std::string value;
    if (uint16_t code = EvaluateFlat(text.substr(open + 1, close - open - 1), value)) return code;
    text.replace(open, close - open + 1, "[" + value + "]");
  }
  return mxOK;
}

}  // namespace

uint16_t Evaluate(std::string_view input, std::string& result) {
  result.clear();
  if (input.empty()) return mxEmpty;
  if (!ParenthesesBalanced(input)) return mxBrackets;
  std::string text;
  text.reserve(input.size());
  for (char c : input)
    if (c != ' ') text += c;
  ReplaceAll(text, "pi", ToText(std::numbers::pi));
  ReplaceAll(text, "e", ToText(std::numbers::e));
  if (text.empty()) return mxEmpty;
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (uint16_t code = ReduceParentheses(text)) return code;
  std::string value;
  const uint16_t code = EvaluateFlat(std::move(text), value);
  if (code == mxOK) result = std::move(value);
  return code;
}

}  // namespace kv::MathExpression
