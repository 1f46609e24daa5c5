// The rows of the data tree editor (a property grid over a report's parameter tree): one row per child of
// the root whose value type has an editor (integers, floats, booleans, currency, dates, 8-bit strings),
// with its caption, kind and the node's name, and the writing of an edited value into its node.
// TDataTreeView (documents/DataTreeView.h) shows them; the print dialog's "Parametry raportu" panel uses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Variant.h"
#include "vx/DataTree.h"

namespace kv {

enum class TDataRowKind : uint8_t { drInteger, drFloat, drBoolean, drCurrency, drDate, drString };

// The row kind of a value type code: 1, 10, 13, 14 integer; 3 float; 4 boolean; 5 currency; 11 date;
// 20 string; any other code has no row.
std::optional<TDataRowKind> DataRowKind(TDataValType type);

struct TDataRow {
  std::string Caption;  // the node's Description
  std::string Path;     // the node's Name
  TDataRowKind Kind = TDataRowKind::drString;
};

// The rows of the root's direct children in child order (none without a tree).
std::vector<TDataRow> DataTreeRows(const TDataTree* tree);

// The text a row shows for a value, by the row's kind whatever the value's own kind: a date row the date
// ("2024-03-15", nothing for an empty value), a float row two decimals ("0,33"), a currency row two decimals
// with the thousands separated ("1 234,50"), an integer row the whole number, a string row the text.
std::string DataRowText(TDataRowKind kind, const Variant& value);
// The value of a row's edited text for its node: a float or currency row reads its text without the
// thousands separator, so a text shown by DataRowText is read back.
Variant DataRowEditValue(TDataRowKind kind, const std::string& text);

// Writes an edited value into the node named path below the root. False (the node keeps its value) when
// the node is missing or rejects the value.
bool SetDataRowValue(TDataTree& tree, const std::string& path, const Variant& value);

inline constexpr const char* kInvalidValueText = "Wpisana wartość jest nieprawidłowa, proszę ją poprawić.";
inline constexpr const char* kInvalidValueCaption = "Nieprawidłowa wartość";

}  // namespace kv
