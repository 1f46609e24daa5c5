// TFlatSet: a hash set of small keys kept in one flat array (open addressing, linear probing), for the
// membership tests a node set makes for every node of every notice - its visible nodes and its pending
// change lists (NodeSet.h, NodeSetObservers.h). A look-up reads one place of the array instead of walking
// linked hash nodes, and an insert allocates nothing but the array's growth.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kv {

template <class Key, class Hash = std::hash<Key>>
class TFlatSet {
 public:
  bool insert(const Key& key) {  // false when present
    // Half again the keys held: a set whose keys are erased and inserted in turn (a node replaced by its
    // clone and back) fills with erased places, and must not rebuild its array every few thousand turns.
    if ((FUsed + 1) * 4 > Capacity() * 3) Rehash(FSize + 1 + FSize / 2);
    size_t slot = SlotOf(key);
    size_t firstFree = kNone;
    for (;; slot = (slot + 1) & FMask) {
      const uint8_t state = FStates[slot];
      if (state == kEmpty) break;
      if (state == kFull && FKeys[slot] == key) return false;
      if (state == kErased && firstFree == kNone) firstFree = slot;
    }
    if (firstFree == kNone) {
      firstFree = slot;
      ++FUsed;
    }
    FKeys[firstFree] = key;
    FStates[firstFree] = kFull;
    ++FSize;
    return true;
  }

  size_t erase(const Key& key) {  // 0 when absent
    const size_t slot = Find(key);
    if (slot == kNone) return 0;
    FStates[slot] = kErased;  // the probe chains through this place stay unbroken
    --FSize;
    return 1;
  }

  // Room for Count keys in all without growing on the way.
  void reserve(size_t count) {
    if (count * 4 > Capacity() * 3 - std::min<size_t>(Capacity() * 3, 4)) Rehash(std::max(count, FSize));
  }

  size_t count(const Key& key) const { return Find(key) == kNone ? 0 : 1; }
  bool contains(const Key& key) const { return Find(key) != kNone; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }

  // A well-used array is kept for the next round; a sparse one is let go, so that emptying a pending list
  // after every single change never costs the size of the largest round before.
  void clear() {
    if (FUsed == 0) return;
    if (Capacity() > 16 && FUsed * 8 < Capacity()) {
      std::vector<Key>().swap(FKeys);
      std::vector<uint8_t>().swap(FStates);
      FMask = 0;
      FShift = 64;
    } else {
      std::fill(FStates.begin(), FStates.end(), kEmpty);
    }
    FSize = FUsed = 0;
  }

 private:
  static constexpr uint8_t kEmpty = 0, kFull = 1, kErased = 2;
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t Capacity() const { return FStates.size(); }

  // Fibonacci hashing spreads the aligned low bits of pointers and weak hashes over the whole array.
  size_t SlotOf(const Key& key) const {
    return static_cast<size_t>((static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull) >> FShift);
  }

  size_t Find(const Key& key) const {
    if (FSize == 0) return kNone;
    for (size_t slot = SlotOf(key);; slot = (slot + 1) & FMask) {
      const uint8_t state = FStates[slot];
      if (state == kEmpty) return kNone;
      if (state == kFull && FKeys[slot] == key) return slot;
    }
  }

  // Room for Count keys at most 3/4 full; erased places are dropped on the way.
  void Rehash(size_t count) {
    size_t capacity = 16;
    int bits = 4;
    while (count * 4 > capacity * 3 - 4) {
      capacity *= 2;
      ++bits;
    }
    std::vector<Key> keys(capacity);
    std::vector<uint8_t> states(capacity, kEmpty);
    keys.swap(FKeys);
    states.swap(FStates);
    FMask = capacity - 1;
    FShift = 64 - bits;
    FSize = FUsed = 0;
    for (size_t i = 0; i < states.size(); ++i)
      if (states[i] == kFull) insert(keys[i]);
  }

  std::vector<Key> FKeys;
  std::vector<uint8_t> FStates;
  size_t FSize = 0;  // keys held
  size_t FUsed = 0;  // places full or erased
  size_t FMask = 0;
  int FShift = 64;
};

// Keys with a value each, in one flat array; the default key (a null pointer, an empty GUID) is never held and
// marks a free place. Erasing shifts the keys behind back into the gap, so a map whose keys are renamed one by
// one never fills with erased places. The node sets map nodes to places with it (TFlatPointerMap), a sorted
// index its nodes' placed keys, and the node cache's local lock table its entries by node ID: a lock and an
// unlock allocate nothing.
template <class Key, class Value, class Hash = std::hash<Key>>
class TFlatKeyMap {
 public:
  // The value of Key; nullptr when absent. Valid until the next change.
  Value* find(const Key& key) {
    if (FSize == 0 || key == Key{}) return nullptr;
    for (size_t slot = SlotOf(key);; slot = (slot + 1) & FMask) {
      if (FSlots[slot].FKey == key) return &FSlots[slot].FValue;
      if (FSlots[slot].FKey == Key{}) return nullptr;
    }
  }
  const Value* find(const Key& key) const { return const_cast<TFlatKeyMap*>(this)->find(key); }

  // Inserts Key or sets its value. REQUIRES: Key is not the default key.
  void assign(const Key& key, const Value& value) {
    if ((FSize + 1) * 4 > Capacity() * 3) Rehash(2 * (FSize + 1));
    size_t slot = SlotOf(key);
    for (; FSlots[slot].FKey != Key{}; slot = (slot + 1) & FMask)
      if (FSlots[slot].FKey == key) {
        FSlots[slot].FValue = value;
        return;
      }
    FSlots[slot] = TSlot{key, value};
    ++FSize;
  }

  size_t erase(const Key& key) {  // 0 when absent
    if (FSize == 0 || key == Key{}) return 0;
    size_t gap = SlotOf(key);
    for (; FSlots[gap].FKey != key; gap = (gap + 1) & FMask)
      if (FSlots[gap].FKey == Key{}) return 0;
    for (size_t next = (gap + 1) & FMask; FSlots[next].FKey != Key{}; next = (next + 1) & FMask) {
      const size_t home = SlotOf(FSlots[next].FKey);
      if (((next - home) & FMask) >= ((next - gap) & FMask)) {
        FSlots[gap] = FSlots[next];
        gap = next;
      }
    }
    FSlots[gap] = TSlot{};
    --FSize;
    return 1;
  }

  // Room for Count keys without growing.
  void reserve(size_t count) {
    if (count * 4 > Capacity() * 3) Rehash(count);
  }

  bool empty() const { return FSize == 0; }
  size_t size() const { return FSize; }

  void clear() {
    if (FSize == 0) return;
    std::fill(FSlots.begin(), FSlots.end(), TSlot{});
    FSize = 0;
  }

  // Emptied with room for Count keys; an array far larger than Count goes (a lock table emptied after a large
  // apply, an index refilled with few nodes).
  void reset(size_t count) {
    if (count * 4 > Capacity() * 3 || (Capacity() > 64 && count * 16 < Capacity())) {
      std::vector<TSlot>().swap(FSlots);
      FSize = 0;
      Rehash(count);
    } else {
      clear();
    }
  }

 private:
  struct TSlot {
    Key FKey{};
    Value FValue{};
  };

  size_t Capacity() const { return FSlots.size(); }

  size_t SlotOf(const Key& key) const {
    return static_cast<size_t>((static_cast<uint64_t>(Hash{}(key)) * 0x9E3779B97F4A7C15ull) >> FShift);
  }

  void Rehash(size_t count) {
    size_t capacity = 16;
    int bits = 4;
    while (count * 4 > capacity * 3) {
      capacity *= 2;
      ++bits;
    }
    std::vector<TSlot> slots(capacity);
    slots.swap(FSlots);
    FMask = capacity - 1;
    FShift = 64 - bits;
    FSize = 0;
    for (const TSlot& slot : slots)
      if (slot.FKey != Key{}) assign(slot.FKey, slot.FValue);
  }

  std::vector<TSlot> FSlots;
  size_t FSize = 0;
  size_t FMask = 0;
  int FShift = 64;
};

// Non-null pointers with a value each.
template <class Pointer, class Value>
using TFlatPointerMap = TFlatKeyMap<Pointer, Value>;

}  // namespace kv
