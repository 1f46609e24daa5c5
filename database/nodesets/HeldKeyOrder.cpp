// The held nodes by the value of one field (HeldKeyOrder.h), and the range of that field a filter's native
// steps allow.
#include "nodesets/HeldKeyOrder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "engine/Node.h"
#include "nodesets/FilterExpr.h"
#include "nodesets/NodeHold.h"
#include "nodesets/NodeSetFilters.h"

namespace kv {

namespace {

// Narrows Range by the comparisons joined by AND from step Index down; whether any bounded the field.
bool Narrow(const std::vector<TNativeFilterTerm>& terms, int index, int fieldIndex, bool& integer, TKeyRange& range) {
  if (index < 0 || static_cast<size_t>(index) >= terms.size()) return false;
  const TNativeFilterTerm& term = terms[static_cast<size_t>(index)];
  if (term.Operator == coAND) {
    const bool left = Narrow(terms, term.Left, fieldIndex, integer, range);
    const bool right = Narrow(terms, term.Right, fieldIndex, integer, range);
    return left || right;
  }
  if (term.Operator < coEQ || term.Operator > coLE || term.Operator == coNE) return false;
  // The field on one side, a constant on the other; with the field on the right the comparison turns round.
  int side;
  if (term.FieldIndex[0] == fieldIndex && term.FieldIndex[1] < 0) side = 0;
  else if (term.FieldIndex[1] == fieldIndex && term.FieldIndex[0] < 0) side = 1;
  else return false;
  uint32_t op = term.Operator;
  if (side == 1) {
    switch (op) {
      case coGT: op = coLT; break;
      case coLT: op = coGT; break;
      case coGE: op = coLE; break;
      case coLE: op = coGE; break;
      default: break;
    }
  }
  integer = term.IntegerField[side];
  const double value = term.Constant[1 - side];
  if (std::isnan(value)) {
    range.Empty = true;
    return true;
  }
  if (op == coEQ || op == coGT || op == coGE) range.Low = std::max(range.Low, value);
  if (op == coEQ || op == coLT || op == coLE) range.High = std::min(range.High, value);
  return true;
}

}  // namespace

bool NativeKeyRange(const std::vector<TNativeFilterTerm>& terms, int fieldIndex, bool& integer, TKeyRange& range) {
  range = TKeyRange{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), false};
  if (fieldIndex < 0 || !Narrow(terms, 0, fieldIndex, integer, range)) return false;
  if (range.Low > range.High) range.Empty = true;
  return true;
}

void THeldKeyOrder::Build(const std::vector<THeldNode>& held, const TShape& shape) {
  FBuilt = false;
  FKeys.clear();
  FKeys.reserve(held.size());
  const size_t index = static_cast<size_t>(shape.FieldIndex);
  for (size_t i = 0; i < held.size(); ++i) {
    const TNode& node = *held[i].Node();
    const OXNClass& cls = node.ClassType();
    if (shape.Class && (shape.Descendants ? !cls.InheritsFrom(*shape.Class) : &cls != shape.Class)) continue;
    // Read as the filter's native steps read it (NodeSetFilters.cpp).
    const double value = shape.Integer ? static_cast<double>(node.GetInteger(static_cast<int>(index)))
                                       : node.GetDouble(static_cast<int>(index));
    if (!std::isnan(value)) FKeys.push_back({value, static_cast<uint32_t>(i)});
  }
  std::sort(FKeys.begin(), FKeys.end(), [](const TKey& a, const TKey& b) {
    return a.Value < b.Value || (a.Value == b.Value && a.Held < b.Held);
  });
  FShape = shape;
  FBuilt = true;
}

void THeldKeyOrder::Candidates(const TKeyRange& range, std::vector<uint32_t>& positions) const {
  positions.clear();
  if (range.Empty) return;
  const auto first = std::lower_bound(FKeys.begin(), FKeys.end(), range.Low,
                                      [](const TKey& key, double low) { return key.Value < low; });
  const auto last = std::upper_bound(first, FKeys.end(), range.High,
                                     [](double high, const TKey& key) { return high < key.Value; });
  const size_t count = static_cast<size_t>(last - first);
  positions.reserve(count);
  if (count < FShape.HeldCount / 256) {
    for (auto it = first; it != last; ++it) positions.push_back(it->Held);
    std::sort(positions.begin(), positions.end());
    return;
  }
  // Many: marked in a bitmap of the held positions and read back in order, without a sort.
  std::vector<uint64_t> marks((FShape.HeldCount + 63) / 64);
  for (auto it = first; it != last; ++it) marks[it->Held / 64] |= uint64_t{1} << (it->Held % 64);
  for (size_t word = 0; word < marks.size(); ++word)
    for (uint64_t bits = marks[word]; bits != 0; bits &= bits - 1)
      positions.push_back(static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits))));
}

}  // namespace kv
