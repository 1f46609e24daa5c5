// TExprParser's scanner: cuts a filter text into tokens (names, bracketed names, literals, numbers,
// operators and the keywords LIKE, IN, IS NULL and IS NOT NULL).
#include "core/Text.h"
#include "nodesets/FilterExpr.h"

namespace kv {

namespace {

// Every control character and the space count as blanks; a zero byte does not.
bool IsBlank(char c) { return c >= 1 && c <= 32; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// A name starts with an ASCII letter, an underscore or any byte from 0x80 up, so a UTF-8 letter
// may begin one.
bool IsNameStart(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || u >= 0x80;
}
// Letters outside ASCII end a name; "[" and "]" may stand inside one.
bool IsNameChar(char c) {
  // A dot continues a name, so "Owner.Name" scans as one symbol.
  return c == '.' || IsDigit(c) || (c >= 'A' && c <= '[') || c == ']' || c == '_' || (c >= 'a' && c <= 'z');
}
// The length of the UTF-8 character that starts with C.
size_t CharLen(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes below 0xC0, continuation bytes included, count as one; a lead byte of 0xC5 gives 2.
  if (u >= 0xF0) return 4;
  if (u >= 0xE0) return 3;
  if (u >= 0xC0) return 2;
  return 1;
}

}  // namespace

void TExprParser::SkipBlanks(size_t& p) const {
  while (p < FText.size() && IsBlank(FText[p])) ++p;
}

bool TExprParser::NextTokenIsLParen() const {
  size_t p = FSourcePtr;
  SkipBlanks(p);
  return p < FText.size() && FText[p] == '(';
}

std::string TExprParser::TokenName() const {
  // Shows the current token's source text in quotes for error messages.
  if (FSourcePtr == FTokenPtr) return "nothing";
  return "'" + FText.substr(FTokenPtr, FSourcePtr - FTokenPtr) + "'";
}

bool TExprParser::TokenSymbolIs(std::string_view s) const {
  return FToken == TExprToken::etSymbol && SameTextAscii(FTokenString, s);
}

// A quote inside a literal (not doubled) ends it unless another quote follows somewhere and the next
// word after blanks and ")" is a plain name: then the quote is part of the text ('O'Brien').
bool TExprParser::LiteralQuoteEnds(size_t afterQuote) const {
  // With no later quote anywhere, this quote must close the literal.
  if (FText.find('\'', afterQuote) == std::string::npos) return true;
  size_t p = afterQuote;
  while (p < FText.size() && (IsBlank(FText[p]) || FText[p] == ')')) ++p;
  // After blanks and ")", only a following name keeps the literal open; end of text or any other
  // character closes it.
  if (p >= FText.size() || !IsNameStart(FText[p])) return true;
  size_t e = p + CharLen(FText[p]);
  while (e < FText.size() && IsNameChar(FText[e])) ++e;
  const std::string word = UpperCaseAscii(FText.substr(p, e - p));
  // A keyword after the quote means the literal has ended: in 'O' AND x the quote closes, while in
  // 'O'Brien' the word Brien stays part of the text.
  for (const char* keyword : {"AND", "OR", "NOT", "LIKE", "IN", "IS", "NULL", "TRUE", "FALSE"})
    if (word == keyword) return true;
  return false;
}

void TExprParser::NextToken() {
  FPrevToken = FToken;
  FTokenString.clear();
  FNumericLit = false;
  size_t p = FSourcePtr;
  SkipBlanks(p);
  if (p + 1 < FText.size() && FText[p] == '/' && FText[p + 1] == '*') {
    const size_t end = FText.find("*/", p + 2);
    // The character shown is the end of the text, which prints as nothing.
    if (end == std::string::npos) throw EDatabaseError("Invalid filter expression character: ''");
    p = end + 2;
    SkipBlanks(p);
  }
  FTokenPtr = p;
  if (p >= FText.size()) {
    FSourcePtr = p;
    FToken = TExprToken::etEnd;
    return;
  }
  const char c = FText[p];
  // Of all words, only LIKE, IN and IS become keyword tokens here; AND, OR, NOT, NULL and the rest
  // stay symbols that the parser compares by text.
  if (IsNameStart(c)) {
    size_t e = p + CharLen(c);
    while (e < FText.size() && IsNameChar(FText[e])) ++e;
    FTokenString = FText.substr(p, e - p);
    FSourcePtr = e;
    FToken = TExprToken::etSymbol;
    if (SameTextAscii(FTokenString, "LIKE")) {
      FToken = TExprToken::etLIKE;
    } else if (SameTextAscii(FTokenString, "IN")) {
      FToken = TExprToken::etIN;
    } else if (SameTextAscii(FTokenString, "IS")) {
      // Reads one or two words after IS: "IS NULL" and "IS NOT NULL" become single tokens spanning
      // every word, and anything else raises "Invalid use of keyword".
      auto word = [this](size_t& q) {
        SkipBlanks(q);
        const size_t s = q;
        while (q < FText.size() && IsNameChar(FText[q])) ++q;
        return UpperCaseAscii(FText.substr(s, q - s));
      };
      size_t q = e;
      std::string w = word(q);
      if (w == "NOT") w = word(q) == "NULL" ? "NOT NULL" : "";
      if (w == "NULL") FToken = TExprToken::etISNULL;
      else if (w == "NOT NULL") FToken = TExprToken::etISNOTNULL;
      else throw EDatabaseError("Invalid use of keyword");
      FSourcePtr = q;
    }
    return;
  }
  auto single = [&](TExprToken t, size_t len) {
    FToken = t;
    FSourcePtr = p + len;
  };
  switch (c) {
    // Everything up to the first "]" is the name, blanks and symbols included; brackets do not
    // nest.
    case '[': {
      const size_t end = FText.find(']', p + 1);
      if (end == std::string::npos) throw EDatabaseError("Unterminated field name");
      FTokenString = FText.substr(p + 1, end - p - 1);
      single(TExprToken::etName, end + 1 - p);
      return;
    }
    case '\'': {
      size_t q = p + 1;
      for (;;) {
        if (q >= FText.size()) throw EDatabaseError("Unterminated string constant");
        if (FText[q] == '\'') {
          // A doubled quote stands for one quote and never closes the literal.
          if (q + 1 < FText.size() && FText[q + 1] == '\'') {
            FTokenString += '\'';
            q += 2;
            continue;
          }
          if (LiteralQuoteEnds(q + 1)) break;
        }
        FTokenString += FText[q++];
      }
      // The token spans from the opening quote through the closing one.
      single(TExprToken::etLiteral, q + 1 - p);
      return;
    }
    case '(': single(TExprToken::etLParen, 1); return;
    case ')': single(TExprToken::etRParen, 1); return;
    case ',': single(TExprToken::etComma, 1); return;
    case '+': single(TExprToken::etADD, 1); return;
    case '*': single(TExprToken::etMUL, 1); return;
    case '/': single(TExprToken::etDIV, 1); return;
    case '=': single(TExprToken::etEQ, 1); return;
    case '<':
      if (p + 1 < FText.size() && FText[p + 1] == '>') single(TExprToken::etNE, 2);
      else if (p + 1 < FText.size() && FText[p + 1] == '=') single(TExprToken::etLE, 2);
      else single(TExprToken::etLT, 1);
      return;
    case '>':
      if (p + 1 < FText.size() && FText[p + 1] == '=') single(TExprToken::etGE, 2);
      else single(TExprToken::etGT, 1);
      return;
    default:
      break;
  }
  if (c == '-' || IsDigit(c)) {
    // A minus right after a name, literal or ")" is subtraction; anywhere else it starts a number:
    // "a -1" subtracts, while in "= -1" it is part of a literal.
    if (c == '-' && (FPrevToken == TExprToken::etSymbol || FPrevToken == TExprToken::etName ||
                     FPrevToken == TExprToken::etLiteral || FPrevToken == TExprToken::etRParen)) {
      single(TExprToken::etSUB, 1);
      return;
    }
    size_t e = p + 1;
    // Takes digits, the decimal separator, exponent letters and signs in any order, keeping the
    // text as scanned; with "," as separator, "1, 2" first scans "1,".
    while (e < FText.size() && (IsDigit(FText[e]) || FText[e] == FDecimalSeparator || FText[e] == 'e' ||
                                FText[e] == 'E' || FText[e] == '+' || FText[e] == '-'))
      ++e;
    // "IN (1, 2)": a comma with a blank behind it separates list items.
    if (e - p > 1 && FText[e - 1] == FDecimalSeparator && e < FText.size() && IsBlank(FText[e])) --e;
    FTokenString = FText.substr(p, e - p);
    FNumericLit = true;
    single(TExprToken::etLiteral, e - p);
    return;
  }
  // Any other character, such as ";", raises with that character shown.
  throw EDatabaseError(std::string("Invalid filter expression character: '") + c + "'");
}

}  // namespace kv
