// THeldKeyOrder: the held nodes of a node set ordered by the value of one number or date field, so that a
// refilter whose expression bounds that field (a date or amount range) tests only the nodes inside the
// bounds instead of every held node. NativeKeyRange reads the bounds from the filter's native steps. The
// node set (NodeSetVisibility.cpp) keeps one beside a sorted index whose first field the range names.
// GUI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv {

class OXNClass;
class TNode;
class THeldNode;
struct TNativeFilterTerm;

// The values of one field that the whole expression can accept: every node it accepts has a value V with
// Low <= V <= High (bounds taken inclusive; the expression decides the open ends itself). Empty: no value.
struct TKeyRange {
  double Low = 0;
  double High = 0;
  bool Empty = false;
};

// The range of field FieldIndex (read as an integer field when Integer) that the comparisons of the field
// with constants joined by AND at the top of Terms allow; false when no such comparison bounds it. A NaN
// constant or crossed bounds give an empty range (no value compares true with a NaN).
bool NativeKeyRange(const std::vector<TNativeFilterTerm>& terms, int fieldIndex, bool& integer, TKeyRange& range);

class THeldKeyOrder {
 public:
  // What the order was built for: the field, how it reads, the class filter that chose the keyed nodes and
  // the set's change stamp and held count at the time.
  struct TShape {
    int FieldIndex = -1;
    bool Integer = false;
    const OXNClass* Class = nullptr;
    bool Descendants = true;
    uint64_t Stamp = 0;
    size_t HeldCount = 0;
    bool operator==(const TShape&) const = default;
  };

  bool Fits(const TShape& shape) const { return FBuilt && FShape == shape; }
  // Whether the last refilter of that shape tested every node with nothing changed since: a second one in a
  // row builds the order, so that a load or a refilter after each change costs no more than testing every
  // node. Remembers Shape as the last such refilter.
  bool ScannedBefore(const TShape& shape) {
    const bool again = FScanned && FScannedShape == shape;
    FScanned = true;
    FScannedShape = shape;
    return again;
  }
  void Forget() {
    FBuilt = false;
    FScanned = false;
    FKeys.clear();
    FKeys.shrink_to_fit();
  }
  // Keys every held node of the class filter's classes whose value is a number (a NaN passes no range).
  void Build(const std::vector<THeldNode>& held, const TShape& shape);
  // The held positions of the keyed nodes whose value lies in Range, in held order.
  void Candidates(const TKeyRange& range, std::vector<uint32_t>& positions) const;

 private:
  struct TKey {
    double Value;
    uint32_t Held;
  };
  TShape FShape;
  bool FBuilt = false;
  TShape FScannedShape;
  bool FScanned = false;
  std::vector<TKey> FKeys;  // by value, equal values in held order
};

}  // namespace kv
