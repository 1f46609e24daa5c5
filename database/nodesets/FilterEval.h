// The evaluator of compiled filter expressions (FilterExpr.h): walks the flat buffer by offsets for one
// node and yields a Variant. TNodeSet.ParseFilter and TNodeSet.EvaluateFilterNode are thin calls of
// ParseFilter and EvaluateFilterNode; the node set asks Accepts when it decides a node's visibility.
// Also the conversions between TDateTime and the buffer's date encodings, shared with the writer.
// Thread-safe: nothing is shared between calls (the node's property reads aside).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Variant.h"
#include "engine/OXNObject.h"
#include "nodesets/FilterExpr.h"

namespace kv::FilterEval {

// The value of the whole expression for Node; errors raise OXNFilterError ("TNodeSet.ParseFilter: ...")
// or the property's own error. REQUIRES: Node is of the class the expression was compiled for (or a
// descendant); a field the node lacks is looked up by name and raises when absent.
Variant ParseFilter(const TExprData& data, const OXNObject& node);
// The value of the buffer node at NodeOffset (from the start of the node area).
Variant EvaluateFilterNode(const TExprData& data, const OXNObject& node, size_t nodeOffset);
// Whether Node passes: the value converts to Boolean true (null and empty do not pass).
bool Accepts(const TExprData& data, const OXNObject& node);

// Case-insensitive file-mask match of Text: "*" any run, "?" one character, "[a-z]" a set with ranges,
// "[!...]" a negated set; letters compare upper-cased in Polish. An unclosed "[" stands for itself.
bool MatchesMask(std::string_view text, std::string_view mask);

// Buffer encodings: Date as days since 0001-01-01 plus one, Time as milliseconds since midnight,
// DateTime as milliseconds since 0001-01-01 00:00.
int32_t DateToDayNumber(TDateTime value);
TDateTime DayNumberToDate(int32_t dayNumber);
int32_t TimeToMSecs(TDateTime value);
double DateTimeToMSecs(TDateTime value);
TDateTime MSecsToDateTime(double msecs);

}  // namespace kv::FilterEval
