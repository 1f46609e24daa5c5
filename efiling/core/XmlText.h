// The text helpers of the electronic filing documents: the number and date formats of the tax authority's
// XML, the escaping of element texts and attribute values, the reading of escaped schema texts, the
// re-indentation of a built document and the clean-up of tax identifiers. Used by the XML builders
// (XMLBuilder.h) and the schema walk of the positions (SchemaPositions.h).
#pragma once

#include <string>
#include <string_view>

#include "core/DateUtils.h"

namespace kv {

// Fixed notation with the given number of decimals after rounding to 15 significant digits, halves away
// from zero; a point as decimal separator, no thousands separator, a leading minus for negative values
// (1234.5 with 2 decimals gives "1234.50", 1234.567 with 0 decimals "1235").
std::string FormatAmount(double value, int decimals);
// "yyyy-MM-dd"; the value 0 stands for 1899-12-30.
std::string FormatXmlDate(TDateTime value);
// The text with "&", "<", ">", double and single quotes written as entities, so that it is safe both as an
// element's text and as an attribute value. UTF-8 passes unchanged.
std::string EscapeXml(std::string_view text);
// The five predefined entities and numeric character references resolved to UTF-8 (the statement texts of
// a schema are stored escaped); an unknown entity is kept as written.
std::string UnescapeXml(std::string_view text);
// The document re-indented: split at CR LF, CR or LF; every line stripped of leading and trailing blanks and
// control characters and of every tab inside it; each line indented with tabs to the depth of the elements
// open before it; every line followed by CR LF.
std::string ReindentXml(std::string_view text);
// The text without spaces and hyphens (a NIP, PESEL, REGON or KRS number as the authority expects it).
std::string StripTaxNumber(std::string_view text);
// The text without leading and trailing bytes up to the space (blanks and control characters).
std::string TrimBlanks(std::string_view text);

}  // namespace kv
