// Lexer of the form-script language: source text to tokens (comments, strings with '' and #n characters,
// decimal and $hex numbers, symbols, case-insensitive keywords).
#include "script/ScriptLexer.h"

#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "core/Text.h"
#include "script/Script.h"

namespace kv::script {
namespace {

// Built once on first use and shared by every lexer. Keys are the lower-case spellings that Scan
// puts in Key, so "BEGIN", "Begin" and "begin" all find the same entry. Any word not in the table
// is an identifier.
const std::unordered_map<std::string_view, TTok>& Keywords() {
  static const std::unordered_map<std::string_view, TTok> k = {
      {"and", TTok::KwAnd}, {"array", TTok::KwArray}, {"begin", TTok::KwBegin}, {"break", TTok::KwBreak},
      {"case", TTok::KwCase}, {"const", TTok::KwConst}, {"continue", TTok::KwContinue}, {"div", TTok::KwDiv},
      {"do", TTok::KwDo}, {"downto", TTok::KwDownto}, {"else", TTok::KwElse}, {"end", TTok::KwEnd},
      {"except", TTok::KwExcept}, {"exit", TTok::KwExit}, {"finally", TTok::KwFinally}, {"for", TTok::KwFor},
      {"function", TTok::KwFunction}, {"if", TTok::KwIf}, {"implementation", TTok::KwImplementation},
      {"in", TTok::KwIn}, {"interface", TTok::KwInterface}, {"is", TTok::KwIs}, {"mod", TTok::KwMod},
      {"nil", TTok::KwNil}, {"not", TTok::KwNot}, {"of", TTok::KwOf}, {"or", TTok::KwOr},
      {"procedure", TTok::KwProcedure}, {"program", TTok::KwProgram}, {"raise", TTok::KwRaise},
      {"repeat", TTok::KwRepeat}, {"shl", TTok::KwShl}, {"shr", TTok::KwShr}, {"then", TTok::KwThen},
      {"to", TTok::KwTo}, {"try", TTok::KwTry}, {"type", TTok::KwType}, {"unit", TTok::KwUnit},
      {"until", TTok::KwUntil}, {"uses", TTok::KwUses}, {"var", TTok::KwVar}, {"while", TTok::KwWhile},
      {"xor", TTok::KwXor},
      // Object Pascal words outside the language: reserved so a script using them gets a clear error
      {"asm", TTok::KwReserved}, {"class", TTok::KwReserved}, {"constructor", TTok::KwReserved},
      {"destructor", TTok::KwReserved}, {"goto", TTok::KwReserved}, {"library", TTok::KwReserved},
      {"packed", TTok::KwReserved}, {"record", TTok::KwReserved}, {"with", TTok::KwReserved},
      {"inherited", TTok::KwReserved}, {"threadvar", TTok::KwReserved}, {"initialization", TTok::KwReserved},
      {"finalization", TTok::KwReserved},
  };
  return k;
}

// Only ASCII letters and '_' start or continue an identifier, so a byte of 0x80 or more (a UTF-8
// lead byte) falls through Scan to the illegal-character error.
bool IsIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// One pass over FSrc: FPos is the byte offset, and FLine and FCol give the position of the byte at
// FPos. Run alternates SkipBlanks and Scan, and each scanner leaves FPos just past its token.
class TLexer {
 public:
  explicit TLexer(std::string_view src) : FSrc(src) {}

  // The result always ends with exactly one Eof token, placed where the source ends after any
  // trailing blanks and comments; empty source gives only Eof at 1:1. Errors throw, so no partial
  // list is returned.
  std::vector<TToken> Run() {
    std::vector<TToken> out;
    for (;;) {
      SkipBlanks();
      TToken t;
      // The position is taken after SkipBlanks and before Scan, so each token points at its own
      // first character.
      t.Line = FLine;
      t.Col = FCol;
      if (FPos >= FSrc.size()) {
        out.push_back(std::move(t));
        return out;
      }
      Scan(t);
      out.push_back(std::move(t));
    }
  }

 private:
  std::string_view FSrc;
  size_t FPos = 0;
  int FLine = 1;
  int FCol = 1;

  // Past the end this yields '\0', which matches no class, so scanning loops such as
  // IsDigit(Cur()) stop there without a bounds test.
  char Cur() const { return FPos < FSrc.size() ? FSrc[FPos] : '\0'; }
  // Looks n bytes ahead with the same '\0' guard, so two-character checks like ":=" or "(*" never
  // read past the text.
  char Peek(size_t n = 1) const { return FPos + n < FSrc.size() ? FSrc[FPos + n] : '\0'; }
  // Indexes without a check: callers advance only over a byte that Cur or Peek has already seen.
  // For "é" (C3 A9) the lead byte counts one column and the continuation byte none.
  void Advance() {
    const char c = FSrc[FPos++];
    if (c == '\n') {
      ++FLine;
      FCol = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++FCol;  // columns count characters, not UTF-8 continuation bytes
    }
  }

  // Never returns, so callers need no code after a failed check. The excerpt goes into the
  // message, and line and col go to the exception.
  [[noreturn]] void Error(const std::string& msg, int line, int col, std::string_view near) {
    throw EScriptError(msg + " near '" + std::string(near) + "'", line, col, "EScriptError");
  }

  // Consumes whitespace and the three comment forms until a token starts or the text ends. A "//"
  // comment stops before the newline, which the next turn takes as whitespace. Brace and "(* *)"
  // comments do not nest: the first closer ends them.
  void SkipBlanks() {
    for (;;) {
      const char c = Cur();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
        Advance();
      } else if (c == '/' && Peek() == '/') {
        while (FPos < FSrc.size() && Cur() != '\n') Advance();
      } else if (c == '{') {
        // The opening position is saved because an unterminated comment is reported where it
        // began, not at the end of the source.
        const int line = FLine, col = FCol;
        while (FPos < FSrc.size() && Cur() != '}') Advance();
        if (FPos >= FSrc.size()) Error("Unterminated comment", line, col, "{");
        // Consumes the closing '}'.
        Advance();
      } else if (c == '(' && Peek() == '*') {
        // Same rule as for braces; both Advance calls below skip the two-character opener.
        const int line = FLine, col = FCol;
        Advance();
        Advance();
        while (FPos < FSrc.size() && !(Cur() == '*' && Peek() == ')')) Advance();
        if (FPos >= FSrc.size()) Error("Unterminated comment", line, col, "(*");
        // These two calls consume the "*)" that ended the loop.
        Advance();
        Advance();
      } else {
        return;
      }
    }
  }

  // Needs a non-blank byte at FPos. Two-character symbols are tried before their one-character
  // prefixes, so "<=" never splits into "<" and "=".
  void Scan(TToken& t) {
    const char c = Cur();
    const size_t start = FPos;
    if (IsIdentStart(c)) {
      while (IsIdentStart(Cur()) || IsDigit(Cur())) Advance();
      // Text keeps the identifier as written for messages. Key is lowered for ASCII letters only,
      // which is all an identifier can hold.
      t.Text = std::string(FSrc.substr(start, FPos - start));
      t.Key = t.Text;
      for (char& ch : t.Key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      auto it = Keywords().find(t.Key);
      t.Kind = it == Keywords().end() ? TTok::Ident : it->second;
      return;
    }
    // A '$' counts as a number only when a hex digit follows; a lone '$' reaches the
    // illegal-character error.
    if (IsDigit(c) || (c == '$' && IsHex(Peek()))) return Number(t);
    // '#' also starts a string, so #13#10 or 'a'#9'b' become one String token.
    if (c == '\'' || c == '#') return StringLit(t);
    auto sym = [&](TTok k, int len) {
      for (int i = 0; i < len; ++i) Advance();
      t.Kind = k;
      t.Text = std::string(FSrc.substr(start, len));
    };
    switch (c) {
      case '+': return sym(TTok::Plus, 1);
      case '-': return sym(TTok::Minus, 1);
      case '*': return sym(TTok::Star, 1);
      // A lone '/' only, since SkipBlanks has already taken "//" as a comment.
      case '/': return sym(TTok::Slash, 1);
      case '=': return sym(TTok::Eq, 1);
      case '<':
        if (Peek() == '>') return sym(TTok::NotEq, 2);
        if (Peek() == '=') return sym(TTok::LessEq, 2);
        return sym(TTok::Less, 1);
      case '>':
        if (Peek() == '=') return sym(TTok::GreaterEq, 2);
        return sym(TTok::Greater, 1);
      case ':':
        if (Peek() == '=') return sym(TTok::Assign, 2);
        return sym(TTok::Colon, 1);
      case '.':
        if (Peek() == '.') return sym(TTok::DotDot, 2);
        return sym(TTok::Dot, 1);
      case ',': return sym(TTok::Comma, 1);
      case ';': return sym(TTok::Semicolon, 1);
      // Never the start of "(*", which SkipBlanks has consumed as a comment.
      case '(': return sym(TTok::LParen, 1);
      case ')': return sym(TTok::RParen, 1);
      case '[': return sym(TTok::LBracket, 1);
      case ']': return sym(TTok::RBracket, 1);
      case '^': return sym(TTok::Caret, 1);
      case '@': return sym(TTok::At, 1);
      default: break;
    }
    // The excerpt takes the whole UTF-8 character from its lead byte: 0xF0 and up means 4 bytes,
    // 0xE0 means 3, 0xC0 means 2. A stray continuation byte or ASCII byte gives 1. The min keeps
    // it inside the source.
    size_t len = 1;
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0xC0) len = u >= 0xF0 ? 4 : (u >= 0xE0 ? 3 : 2);
    Error("Illegal character", t.Line, t.Col, FSrc.substr(start, std::min(len, FSrc.size() - start)));
  }

  // The "$" form always gives Int. The decimal form gives Int, or Real when it has a fraction or
  // an exponent or is too big for int64.
  void Number(TToken& t) {
    const size_t start = FPos;
    if (Cur() == '$') {
      Advance();
      uint64_t v = 0;
      bool overflow = false;
      while (IsHex(Cur())) {
        const char h = Cur();
        const int d = IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10;
        // If any of the top four bits is set before the multiply by 16, the result cannot fit 64
        // bits. Sixteen hex digits are accepted, and the top bit becomes the sign:
        // $FFFFFFFFFFFFFFFF gives -1.
        if (v >> 60) overflow = true;
        v = v * 16 + d;
        Advance();
      }
      t.Text = std::string(FSrc.substr(start, FPos - start));
      // Text is filled first so the message quotes the whole literal.
      if (overflow) Error("Integer constant too large", t.Line, t.Col, t.Text);
      t.Kind = TTok::Int;
      t.Int = static_cast<int64_t>(v);
      return;
    }
    while (IsDigit(Cur())) Advance();
    bool real = false;
    // "1..5" is a range, not the real "1." followed by ".5"
    if (Cur() == '.' && IsDigit(Peek())) {
      real = true;
      Advance();
      while (IsDigit(Cur())) Advance();
    }
    // An exponent is taken only when a digit follows, directly or after a sign, so "2e" is not
    // consumed here.
    if ((Cur() == 'e' || Cur() == 'E') &&
        (IsDigit(Peek()) || ((Peek() == '+' || Peek() == '-') && IsDigit(Peek(2))))) {
      real = true;
      Advance();
      if (Cur() == '+' || Cur() == '-') Advance();
      while (IsDigit(Cur())) Advance();
    }
    // Letters straight after the digits make the whole run one error: "12abc" is reported as
    // Malformed number near '12abc', and so is "2e".
    if (IsIdentStart(Cur())) {
      while (IsIdentStart(Cur()) || IsDigit(Cur())) Advance();
      Error("Malformed number", t.Line, t.Col, FSrc.substr(start, FPos - start));
    }
    t.Text = std::string(FSrc.substr(start, FPos - start));
    // strtoull sets errno on overflow past 64 bits, and the INT64_MAX test catches values between
    // the two limits: 9223372036854775808 becomes Real 9.223372036854776e18.
    if (!real) {
      errno = 0;
      char* end = nullptr;
      const unsigned long long v = std::strtoull(t.Text.c_str(), &end, 10);
      if (errno == 0 && v <= static_cast<unsigned long long>(INT64_MAX)) {
        t.Kind = TTok::Int;
        t.Int = static_cast<int64_t>(v);
        return;
      }
      // too large for an integer: an integral real, as Delphi reads it
    }
    t.Kind = TTok::Real;
    t.Real = std::strtod(t.Text.c_str(), nullptr);
    // A decimal literal can overflow a double, as "1e400" does, and is then rejected.
    if (!std::isfinite(t.Real)) Error("Real constant out of range", t.Line, t.Col, t.Text);
  }

  // string -> { "'" { char | "''" } "'" | "#" ( digits | "$" hexdigits ) }
  void StringLit(TToken& t) {
    t.Kind = TTok::String;
    const size_t start = FPos;
    for (;;) {
      if (Cur() == '\'') {
        // The opening quote's position is kept so an unterminated string points at its start.
        const int line = FLine, col = FCol;
        Advance();
        for (;;) {
          // A quoted piece cannot cross a line end. The excerpt is at most 20 bytes of the
          // literal.
          if (FPos >= FSrc.size() || Cur() == '\n' || Cur() == '\r')
            Error("Unterminated string", line, col, FSrc.substr(start, std::min<size_t>(FPos - start, 20)));
          if (Cur() == '\'') {
            if (Peek() == '\'') {
              t.Text += '\'';
              Advance();
              Advance();
              continue;
            }
            Advance();
            break;
          }
          t.Text += Cur();
          Advance();
        }
      } else if (Cur() == '#') {
        const int line = FLine, col = FCol;
        const size_t hs = FPos;
        Advance();
        // big sticks once the value passes 0x10FFFF, so a long digit run that wraps cp still
        // fails. "#" or "#$" with no digits leaves any false.
        uint32_t cp = 0;
        bool any = false, big = false;
        if (Cur() == '$') {
          Advance();
          while (IsHex(Cur())) {
            const char h = Cur();
            cp = cp * 16 + (IsDigit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
            if (cp > 0x10FFFF) big = true;
            any = true;
            Advance();
          }
        } else {
          while (IsDigit(Cur())) {
            cp = cp * 10 + (Cur() - '0');
            if (cp > 0x10FFFF) big = true;
            any = true;
            Advance();
          }
        }
        if (!any || big) Error("Invalid character code", line, col, FSrc.substr(hs, FPos - hs));
        // The number is appended through AppendUtf8, so Text holds the character, not its digits.
        AppendUtf8(t.Text, static_cast<char32_t>(cp));
      } else {
        return;
      }
    }
  }
};

}  // namespace

// Each call builds a fresh TLexer; only the keyword table is shared between calls.
std::vector<TToken> Tokenize(std::string_view source) { return TLexer(source).Run(); }

std::string TokenNear(const TToken& t) {
  if (t.Kind == TTok::Eof) return "at end of source";
  // For strings this quotes the decoded value, cut to its first 40 bytes.
  if (t.Kind == TTok::String) return "near '''" + t.Text.substr(0, 40) + "'''";
  return "near '" + t.Text + "'";
}

}  // namespace kv::script
