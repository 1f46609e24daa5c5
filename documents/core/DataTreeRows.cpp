/*
 * Maps the root's direct children in a data tree to typed rows and converts their values between
 * Variant and text. DataTreeRows keeps the nodes whose value type DataRowKind knows. DataRowText
 * formats a row's value, DataRowEditValue cleans typed text, and SetDataRowValue writes a value
 * back to a node found by its path.
 */
#include "documents/core/DataTreeRows.h"

#include "core/Exceptions.h"
#include "core/Formats.h"

namespace kv {

// Several type codes share the integer kind; a code not listed here gives no kind, so its node
// gets no row.
std::optional<TDataRowKind> DataRowKind(TDataValType type) {
  switch (type) {
    case 1:
    case 10:
    case 13:
    case 14: return TDataRowKind::drInteger;
    case 3: return TDataRowKind::drFloat;
    case 4: return TDataRowKind::drBoolean;
    case 5: return TDataRowKind::drCurrency;
    case 11: return TDataRowKind::drDate;
    case 20: return TDataRowKind::drString;
    default: return std::nullopt;
  }
}

std::vector<TDataRow> DataTreeRows(const TDataTree* tree) {
  std::vector<TDataRow> rows;
  if (!tree || !tree->Root()) return rows;
  for (TDataTreeNode* node = tree->Root()->FirstChild(); node; node = node->NextSibling())
    if (std::optional<TDataRowKind> kind = DataRowKind(node->ValType()))
      rows.push_back({node->Description(), node->Name(), *kind});
  return rows;
}

std::string DataRowText(TDataRowKind kind, const Variant& value) {
  // An empty or null value shows as empty text, whatever the kind.
  if (value.IsEmptyOrNull()) return {};
  try {
    switch (kind) {
      case TDataRowKind::drDate: return DateToStr(value.AsDouble());
      case TDataRowKind::drFloat: return FormatFloat("0.00", value.AsDouble());
      case TDataRowKind::drCurrency: return FormatCurr("#,##0.00", value.AsCurrency());
      case TDataRowKind::drInteger: return IntToStr(value.AsInt64());
      case TDataRowKind::drBoolean:
      case TDataRowKind::drString: break;
    }
  } catch (const Exception&) {
    // A value the row's kind cannot read shows as it is.
  }
  // Boolean and string rows end here, as do values whose kind's conversion throws an Exception.
  return VarToStr(value);
}

Variant DataRowEditValue(TDataRowKind kind, const std::string& text) {
  // Only float and currency text is cleaned, by removing thousand separators and spaces; for
  // example, "1 234.50" becomes "1234.50". The result stays a string Variant, so the conversion is
  // left to the node.
  if (kind != TDataRowKind::drFloat && kind != TDataRowKind::drCurrency) return Variant(text);
  std::string digits;
  for (char c : text)
    if (c != FormatSettings().ThousandSeparator && c != ' ') digits += c;
  return Variant(digits);
}

bool SetDataRowValue(TDataTree& tree, const std::string& path, const Variant& value) {
  TDataTreeNode* node = tree.Root() ? tree.Root()->GetChild(path) : nullptr;
  if (!node) return false;
  // The result is false when the path has no node or SetValue throws an Exception; any other
  // exception propagates.
  try {
    node->SetValue(value);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace kv
