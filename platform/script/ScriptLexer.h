// Lexer of the form-script language: turns the source into tokens with their line and column.
// Used by the parser only. Keywords and identifiers are case-insensitive (Key holds the lower-case form).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kv::script {

enum class TTok : uint8_t {
  Eof, Ident, Int, Real, String,
  // symbols
  Plus, Minus, Star, Slash, Eq, NotEq, Less, Greater, LessEq, GreaterEq, Assign, Dot, DotDot, Comma, Semicolon,
  Colon, LParen, RParen, LBracket, RBracket, Caret, At,
  // keywords
  KwAnd, KwArray, KwBegin, KwBreak, KwCase, KwConst, KwContinue, KwDiv, KwDo, KwDownto, KwElse, KwEnd, KwExcept,
  KwExit, KwFinally, KwFor, KwFunction, KwIf, KwImplementation, KwIn, KwInterface, KwIs, KwMod, KwNil, KwNot,
  KwOf, KwOr, KwProcedure, KwProgram, KwRaise, KwRepeat, KwShl, KwShr, KwThen, KwTo, KwTry, KwType, KwUnit,
  KwUntil, KwUses, KwVar, KwWhile, KwXor,
  // reserved words of Object Pascal the language does not have: named in errors
  KwReserved,
};

struct TToken {
  TTok Kind = TTok::Eof;
  int Line = 1;
  int Col = 1;
  std::string Text;  // identifiers as spelled, string values, the source text of numbers and symbols
  std::string Key;   // identifiers and keywords in lower case
  int64_t Int = 0;
  double Real = 0;
};

// Tokenizes the whole source. Raises EScriptError ("line:col: message near 'x'") for an unterminated
// string or comment, a bad character or a malformed number.
std::vector<TToken> Tokenize(std::string_view source);

// The token as errors quote it: "near 'x'", or "at end of source".
std::string TokenNear(const TToken& t);

}  // namespace kv::script
