/*
 * Walks the text of an XSD schema line by line and writes one XML element for each numbered "P_"
 * position under PozycjeSzczegolowe, taking the value from the form's field of the same key.
 * TPositionWalk keeps a trimmed copy and an upper-case copy of every line, with one cursor over
 * both. Sequence recurses into nested sequences and resolves choices. Position turns each
 * element's schema type into formatted text and decides whether the element is written.
 * ReadStatementTexts reads the first enumeration value of four statement elements from the same
 * kind of text.
 */
#include "efiling/core/SchemaPositions.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/Exceptions.h"
#include "efiling/core/XmlText.h"

namespace kv {

namespace {

// Only ASCII letters change, so UTF-8 bytes of Polish letters stay as they are and the upper-case
// line keeps the plain line's length byte for byte.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// substr clamps at the end, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The lines of the text (split at CR LF, CR or LF), trimmed and without tabs.
std::vector<std::string> CleanLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // The `<=` bound gives one empty line for empty text, and one trailing empty line after a final
  // line break: "a\n" gives "a" and "".
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line;
    for (char c : TrimBlanks(text.substr(pos, end - pos)))
      if (c != '\t') line += c;
    lines.push_back(std::move(line));
    if (end >= text.size()) break;
    // A CR LF pair is skipped as one break, so "a\r\nb" gives two lines, not three.
    pos = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The value of the attribute (given in upper case) of a line: found in upperLine, taken from valueLine.
std::string Attribute(const std::string& upperLine, const std::string& valueLine, std::string_view upperName) {
  // The offset found in the upper-case line is reused in the plain line, which works only because
  // Upper keeps lengths. A value with no closing quote runs to the end of the line.
  const std::string marker = std::string(upperName) + "=\"";
  const size_t at = upperLine.find(marker);
  if (at == std::string::npos) return {};
  const size_t from = at + marker.size();
  const size_t end = valueLine.find('"', from);
  return valueLine.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

class TPositionWalk {
 public:
  TPositionWalk(IXMLFieldSource& form, std::string_view schemaText, std::string_view prefix,
                std::string_view systemCode)
      : FForm(form), FPlain(CleanLines(schemaText)), FPrefix(prefix), FSystemCode(systemCode) {
    FUpper.reserve(FPlain.size());
    for (const auto& line : FPlain) FUpper.push_back(Upper(line));
  }

  std::string Run() {
    // The start tag is upper-cased because it is compared against the upper-case lines.
    static const std::string kStart = Upper("<xsd:element name=\"PozycjeSzczegolowe\">");
    // A schema without this element or its sequence runs the cursor past the last line, and Up
    // then throws EListError.
    FCur = 0;
    while (Up() != kStart) ++FCur;
    while (!StartsWith(Up(), "<XSD:SEQUENCE")) ++FCur;
    return Sequence(false);
  }

 private:
  // Every scan goes through this check, so a missing closing tag throws rather than reading past
  // the vector.
  const std::string& Up() const {
    if (FCur >= FUpper.size()) throw EListError("List index out of bounds (" + std::to_string(FCur) + ")");
    return FUpper[FCur];
  }
  // This has no bounds check; it is called only after Up has accepted the same cursor.
  const std::string& Plain() const { return FPlain[FCur]; }

  [[noreturn]] void Fail(std::string_view what) const {
    // The line number is 1-based, counted over the split lines.
    throw Exception("TDeklaracja_XMLBuilder.ProcessSchema.ProcessSequence: " + std::string(what) +
                    ", linia: " + std::to_string(FCur + 1) + ", " + FSystemCode);
  }

  double Amount(const TXMLFieldValue& v) const {
    if (v.Type != TXMLFieldType::Double && v.Type != TXMLFieldType::Currency) Fail("błędny typ pola");
    return v.Number;
  }

  int32_t IntegerOf(const TXMLFieldValue& v) const {
    if (v.Type != TXMLFieldType::Integer) Fail("błędny typ pola");
    return v.Integer;
  }

  bool Ticked(const TXMLFieldValue& v) const {
    if (v.Type != TXMLFieldType::Boolean) Fail("błędny typ pola");
    return v.Boolean;
  }

  // The number of the first ticked box K.1 to K.n; 0 when none.
  int FirstTicked(const std::string& key, int n) {
    // Each box K.i must be a Boolean field, otherwise the walk fails.
    for (int i = 1; i <= n; ++i)
      if (Ticked(FForm.FieldByXMLName(key + "." + std::to_string(i)))) return i;
    return 0;
  }

  enum class TPlacement { Always, CheckBox, ReturnReason, Value };

  // Entered with the cursor on an opening sequence tag, and left on its closing tag; the caller's
  // ++FCur steps past it. When optional, everything is dropped if no position in it had a value.
  std::string Sequence(bool optional) {
    // The authority's schemas nest a few levels; a damaged file must not exhaust the stack.
    if (++FDepth > kMaxDepth) Fail("zbyt głębokie zagnieżdżenie");
    ++FCur;
    std::string result;
    bool empty = true;
    bool inChoice = false, choiceOptional = false;
    std::optional<std::string> firstAlt, firstFilled;
    while (!StartsWith(Up(), "</XSD:SEQUENCE")) {
      const std::string& up = Up();
      if (StartsWith(up, "<XSD:SEQUENCE")) {
        int count = 1;
        if (up.find("MINOCCURS") != std::string::npos) {
          try {
            // A minOccurs that stoi cannot read becomes a schema failure. Only exactly 0 makes the
            // nested sequence optional.
            count = std::stoi(Attribute(up, up, "MINOCCURS"));
          } catch (const std::exception&) {
            Fail("błędny minOccurs");
          }
        }
        std::string nested = Sequence(count == 0);
        if (!nested.empty()) {
          result += nested;
          empty = false;
        }
      } else if (StartsWith(up, "<XSD:CHOICE")) {
        inChoice = true;
        firstAlt.reset();
        firstFilled.reset();
        // The choice state is reset at every opening choice tag.
        choiceOptional = up.find("MINOCCURS") != std::string::npos && Attribute(up, up, "MINOCCURS") == "0";
      } else if (StartsWith(up, "</XSD:CHOICE>")) {
        // For alternatives P_10 and P_11 where only P_11 is non-zero, P_11's line is written. When
        // none has a value, the first alternative is written unless the choice has minOccurs="0".
        if (firstFilled)
          result += *firstFilled;
        else if (firstAlt && !choiceOptional)
          result += *firstAlt;
        inChoice = false;
      } else if (StartsWith(up, "<XSD:ELEMENT")) {
        Position(result, empty, inChoice, firstAlt, firstFilled);
      }
      ++FCur;
    }
    if (optional && empty) result.clear();
    --FDepth;
    return result;
  }

  void Position(std::string& result, bool& empty, bool inChoice, std::optional<std::string>& firstAlt,
                std::optional<std::string>& firstFilled) {
    const std::string& up = Up();
    // The name comes from the plain line, to keep its case. The type is read from the upper-case
    // line, which is why the comparisons below use upper-case names.
    const std::string name = Attribute(up, Plain(), "NAME");
    const size_t p = Upper(name).find("P_");
    const std::string key = p == std::string::npos ? std::string() : name.substr(p + 2);
    // "P_12" gives key "12" and "P_UDZ" gives "UDZ". Other names, and elements without "P_", are
    // skipped without output.
    if (key.empty() || (!(key[0] >= '0' && key[0] <= '9') && Upper(key) != "UDZ")) return;
    std::string type = Attribute(up, up, "TYPE");
    // A namespace prefix such as "tns:" is dropped from the type.
    if (const size_t colon = type.find(':'); colon != std::string::npos) type = type.substr(colon + 1);
    if (type.empty()) Fail("brak ElementType");
    const bool elementOptional = up.find("MINOCCURS") != std::string::npos && Attribute(up, up, "MINOCCURS") == "0";

    std::string text;
    bool hasValue = false;
    TPlacement placement = TPlacement::Value;
    if (type == "TKWOTA2NIEUJEMNA" || type == "TKWOTA2" || type == "TPROCENTOWY" || type == "TUDZIAL" ||
        type == "TKWOTA1NIEUJEMNA") {
      const double v = Amount(FForm.FieldByXMLName(key));
      // TKWOTA1NIEUJEMNA is written with one decimal, the other amount types with two.
      text = FormatAmount(v, type == "TKWOTA1NIEUJEMNA" ? 1 : 2);
      hasValue = v != 0;
    } else if (type == "TKWOTACNIEUJEMNA" || type == "TKWOTAC" || type == "TCALKOWITY" || type == "TNATURALNY") {
      const TXMLFieldValue v = FForm.FieldByXMLName(key);
      // These integer types accept either an Integer field or a numeric one, which is written with
      // no decimals.
      if (v.Type == TXMLFieldType::Integer) {
        text = std::to_string(v.Integer);
        hasValue = v.Integer != 0;
      } else {
        const double d = Amount(v);
        text = FormatAmount(d, 0);
        hasValue = d != 0;
      }
    } else if (type == "TROK" || type == "TMIESIAC" || type == "TKWARTAL") {
      const int32_t v = IntegerOf(FForm.FieldByXMLName(key));
      text = std::to_string(v);
      hasValue = v != 0;
    } else if (type == "TZNAKOWY" || type == "TTEKSTOWY" || type == "TNAZWISKO" || type == "TIMIE" ||
               type == "TNRREGON" || type == "TKODKRAJU" || type == "TNRNIP" || type == "TNRPESEL" ||
               type == "TNRAKC" || type == "TNRIDENTYFIKACJIPODATKOWEJ" ||
               type == "TNRDOKUMENTUSTWIERDZAJACEGOTOZSAMOSC" || type == "TADRESEMAIL" || type == "TNRKRS") {
      text = TrimBlanks(FForm.FieldByXMLName(key).Text);
      if (type == "TNRNIP" || type == "TNRPESEL" || type == "TNRREGON" || type == "TNRKRS")
        text = TrimBlanks(StripTaxNumber(text));
      // An optional second field "key.2" is appended after a single space.
      if (FForm.HasXMLName(key + ".2")) {
        if (!text.empty()) text += ' ';
        text = TrimBlanks(text + FForm.FieldByXMLName(key + ".2").Text);
      }
      hasValue = !text.empty();
    } else if (type == "TWYBOR1") {
      const TXMLFieldValue v = FForm.FieldByXMLName(key);
      if (v.Type == TXMLFieldType::Boolean) {
        text = v.Boolean ? "1" : "0";
        hasValue = v.Boolean;
      } else {
        // A non-Boolean field always writes "1"; only its Integer decides whether it counts as a
        // value.
        text = "1";
        hasValue = v.Integer != 0;
      }
      placement = TPlacement::CheckBox;
    } else if (type == "TWYBOR1_2" || type == "TWYBOR1_3" || type == "TWYBOR1_4") {
      // The count of boxes comes from the type's last character, so TWYBOR1_3 gives n = 3. A
      // stored 5 is clamped to 3.
      const int n = type.back() - '0';
      int v = 0;
      if (FForm.HasXMLName(key))
        v = IntegerOf(FForm.FieldByXMLName(key));
      else
        v = FirstTicked(key, n);
      v = std::min(v, n);
      text = std::to_string(v);
      hasValue = v != 0;
      placement = TPlacement::CheckBox;
    } else if (type == "TWYBORSPOSOBU" || type == "TRODZAJINWESTYCJI") {
      // This is written even when no box is ticked, as "0", and it always marks the sequence
      // non-empty.
      text = std::to_string(FirstTicked(key, 4));
      placement = TPlacement::Always;
    } else if (type == "TPOWODZWROTU") {
      const std::string value = FForm.FieldByXMLName(key).Text;
      // Only the first character is checked and kept, so "12" writes "1". A leading "0" counts as
      // no value.
      if (value.empty() || value[0] < '0' || value[0] > '9')
        throw EConvertError("'" + value + "' is not a valid integer value");
      text = std::string(1, value[0]);
      hasValue = value[0] != '0';
      placement = TPlacement::ReturnReason;
    } else {
      Fail("nieznany typ pola");
    }

    const std::string element = FPrefix + name;
    // Each element ends with CR LF.
    const std::string line = "<" + element + ">" + EscapeXml(text) + "</" + element + ">\r\n";
    // Only Value placements take part in a choice. ReturnReason never marks the sequence as
    // non-empty.
    switch (placement) {
      case TPlacement::Always:
        result += line;
        empty = false;
        break;
      case TPlacement::CheckBox:
        if (!elementOptional || hasValue) result += line;
        if (hasValue) empty = false;
        break;
      case TPlacement::ReturnReason:
        if (!elementOptional || hasValue) result += line;
        break;
      case TPlacement::Value:
        if (inChoice) {
          if (!firstAlt) firstAlt = line;
          if (!firstFilled && hasValue) firstFilled = line;
        } else if (!elementOptional || hasValue) {
          result += line;
        }
        if (hasValue) empty = false;
        break;
    }
  }

  IXMLFieldSource& FForm;
  std::vector<std::string> FPlain, FUpper;
  std::string FPrefix, FSystemCode;
  size_t FCur = 0;
  int FDepth = 0;
  static constexpr int kMaxDepth = 100;
};

}  // namespace

// Builds a fresh walk per call, so nothing is kept between schemas.
std::string WriteSchemaPositions(IXMLFieldSource& form, std::string_view schemaText, std::string_view ownPrefix,
                                 std::string_view systemCode) {
  return TPositionWalk(form, schemaText, ownPrefix, systemCode).Run();
}

void ReadStatementTexts(std::string_view schemaText, TStatementTexts& texts) {
  const std::vector<std::string> lines = CleanLines(schemaText);
  // The four lines are matched exactly, with the case and without the surrounding blanks.
  const std::pair<const char*, std::string*> pairs[] = {
      {"<xsd:element name=\"Pouczenie\">", &texts.Pouczenie},
      {"<xsd:element name=\"Pouczenie1\">", &texts.Pouczenie1},
      {"<xsd:element name=\"Pouczenie2\">", &texts.Pouczenie2},
      {"<xsd:element name=\"Oswiadczenie\">", &texts.Oswiadczenie},
  };
  static const std::string kValue = "<xsd:enumeration value=\"";
  for (const auto& [elementLine, target] : pairs) {
    auto it = std::find(lines.begin(), lines.end(), elementLine);
    // A statement element that is absent leaves its target unchanged.
    if (it == lines.end()) continue;
    while (true) {
      // The search starts at the element's own line, and an element with no enumeration after it
      // throws EListError.
      if (it == lines.end()) throw EListError("List index out of bounds (" + std::to_string(lines.size()) + ")");
      if (StartsWith(*it, kValue)) break;
      ++it;
    }
    const std::string_view rest = std::string_view(*it).substr(kValue.size());
    // Without the closing `"/>` the rest of the line is taken.
    const size_t end = rest.find("\"/>");
    *target = UnescapeXml(rest.substr(0, end));
  }
}

}  // namespace kv
