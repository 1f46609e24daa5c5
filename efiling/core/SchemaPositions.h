// The schema walk of the numbered positions: the elements of PozycjeSzczegolowe written in the order,
// nesting, optionality and value format of the form version's XSD file, each value taken from the form
// field whose XML name is the position's number; and the reading of the schema's statement texts
// (Pouczenie, Oswiadczenie). The walk scans the authority's schema files line by line (one tag per line,
// attributes on the tag's line). Used by the declaration and attachment builders (DeclarationXMLBuilder.h).
#pragma once

#include <string>
#include <string_view>

#include "efiling/core/XMLFields.h"

namespace kv {

// The element lines (each ending CR LF, not indented) of the first sequence of the PozycjeSzczegolowe
// definition in schemaText, with the own prefix (e.g. "zo3x:" or empty) before every element name.
// Errors: a position without type, a field of the wrong value type, an unknown simple type stop the walk with
// "TDeklaracja_XMLBuilder.ProcessSchema.ProcessSequence: brak ElementType | błędny typ pola | nieznany typ
// pola, linia: <1-based line>, <systemCode>"; a schema that ends before the definition or one of its
// sequences closes raises EListError; a missing field raises the form's missing-field error.
std::string WriteSchemaPositions(IXMLFieldSource& form, std::string_view schemaText, std::string_view ownPrefix,
                                 std::string_view systemCode);

// The statement texts of a schema, unescaped (UTF-8). A text whose element the schema lacks keeps the
// value it had.
struct TStatementTexts {
  std::string Pouczenie, Pouczenie1, Pouczenie2, Oswiadczenie;
};
// Reads each text from the first enumeration value after its element's definition line; an element line
// without enumeration after it raises EListError.
void ReadStatementTexts(std::string_view schemaText, TStatementTexts& texts);

}  // namespace kv
