// TStoragePageTable: linear probing over a power-of-two index at most half full; erasing shifts the
// following slots of the probe run back, so no tombstones are left to slow later look-ups. Also the boot
// page's checkpoint mark with its check value.
#include "storage/StoragePageTable.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "storage/VXFiles.h"

namespace kv {

namespace {

constexpr size_t kMarkFieldsSize = kCheckpointMarkSize - 8;  // what the check value covers

uint64_t MarkCheck(const uint8_t* fields) { return LogChecksum(fields, kMarkFieldsSize); }

}  // namespace

bool TStoragePage::ReadCheckpointMark(TCheckpointMark& mark) const {
  const uint8_t* fields = Bytes.data() + kCheckpointMarkOffset;
  mark = TCheckpointMark{Get<uint64_t>(kCheckpointMarkOffset), Get<uint32_t>(kCheckpointMarkOffset + 8),
                         Get<uint64_t>(kCheckpointMarkOffset + 12)};
  // Identity and check value both zero: no mark (all 28 bytes zero, a file of the versions before the
  // mark) or the mark of the version that wrote salt and count alone, read as that version read it.
  const uint8_t* sealed = fields + 12;
  if (std::all_of(sealed, fields + kCheckpointMarkSize, [](uint8_t b) { return b == 0; })) return true;
  return Get<uint64_t>(kCheckpointMarkOffset + kMarkFieldsSize) == MarkCheck(fields);
}

void TStoragePage::SetCheckpointMark(const TCheckpointMark& mark) {
  Set<uint64_t>(kCheckpointMarkOffset, mark.Salt);
  Set<uint32_t>(kCheckpointMarkOffset + 8, mark.Frames);
  Set<uint64_t>(kCheckpointMarkOffset + 12, mark.Database);
  const bool none = mark == TCheckpointMark{};
  Set<uint64_t>(kCheckpointMarkOffset + kMarkFieldsSize, none ? 0 : MarkCheck(Bytes.data() + kCheckpointMarkOffset));
}

uint32_t TStoragePageTable::IndexOf(uint32_t number) const {
  // An emptied table keeps its index: answering from the entries spares a probe into cold slots.
  if (FEntries.empty()) return kNone;
  for (size_t slot = Home(number);; slot = (slot + 1) & FMask) {
    const TSlot& s = FSlots[slot];
    if (s.Entry == 0) return kNone;
    if (s.Number == number) return s.Entry - 1;
  }
}

size_t TStoragePageTable::SlotOf(uint32_t number) const {
  if (FEntries.empty()) return SIZE_MAX;
  for (size_t slot = Home(number);; slot = (slot + 1) & FMask) {
    const TSlot& s = FSlots[slot];
    if (s.Entry == 0) return SIZE_MAX;
    if (s.Number == number) return slot;
  }
}

void TStoragePageTable::Rehash(size_t slotCount) {
  FSlots.assign(slotCount, TSlot{0, 0});
  FMask = slotCount - 1;
  FShift = 64 - uint32_t(std::countr_zero(slotCount));
  for (size_t i = 0; i < FEntries.size(); ++i) {
    size_t slot = Home(FEntries[i].Number);
    while (FSlots[slot].Entry != 0) slot = (slot + 1) & FMask;
    FSlots[slot] = TSlot{FEntries[i].Number, uint32_t(i + 1)};
  }
}

void TStoragePageTable::Reserve(size_t count) {
  // Geometric, as push_back grows: the storage reserves before every commit's merge, and growing to the
  // exact count each time would copy the whole set at every commit.
  if (count > FEntries.capacity()) FEntries.reserve(std::max(count, FEntries.capacity() * 2));
  size_t slots = std::bit_ceil(std::max<size_t>(16, count * 2));
  if (slots > FSlots.size()) Rehash(slots);
}

void TStoragePageTable::Put(uint32_t number, const TStoragePage& page) {
  if ((FEntries.size() + 1) * 2 > FSlots.size()) Rehash(std::max<size_t>(16, FSlots.size() * 2));
  size_t slot = Home(number);
  for (;; slot = (slot + 1) & FMask) {
    TSlot& s = FSlots[slot];
    if (s.Entry == 0) break;
    if (s.Number == number) {
      FEntries[s.Entry - 1].Page = page;
      return;
    }
  }
  FEntries.push_back(TEntry{number, page});
  FSlots[slot] = TSlot{number, uint32_t(FEntries.size())};
}

bool TStoragePageTable::Erase(uint32_t number) {
  size_t hole = SlotOf(number);
  if (hole == SIZE_MAX) return false;
  const uint32_t index = FSlots[hole].Entry - 1;
  // The last entry takes the erased one's place; its slot is pointed there.
  const uint32_t last = uint32_t(FEntries.size() - 1);
  if (index != last) {
    FSlots[SlotOf(FEntries[last].Number)].Entry = index + 1;
    FEntries[index] = FEntries[last];
  }
  FEntries.pop_back();
  // Backward shift: each later slot of the run whose home does not lie in (hole, slot] moves into the hole.
  for (size_t slot = (hole + 1) & FMask; FSlots[slot].Entry != 0; slot = (slot + 1) & FMask) {
    size_t home = Home(FSlots[slot].Number);
    bool stays = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
    if (stays) continue;
    FSlots[hole] = FSlots[slot];
    hole = slot;
  }
  FSlots[hole] = TSlot{0, 0};
  return true;
}

void TStoragePageTable::Clear() {
  if (FEntries.empty()) return;
  if (FEntries.size() * 16 < FSlots.size()) {
    // A few pages in a large index (an update of one node in a table that once held thousands): their
    // own slots are emptied rather than the whole index. Every entry is still in the index while its slot
    // is sought, so the walk from its home slot over the others' (emptied ones too) reaches it.
    for (const TEntry& entry : FEntries) {
      for (size_t slot = Home(entry.Number);; slot = (slot + 1) & FMask) {
        TSlot& s = FSlots[slot];
        if (s.Entry != 0 && s.Number == entry.Number) {
          s = TSlot{0, 0};
          break;
        }
      }
    }
  } else {
    std::fill(FSlots.begin(), FSlots.end(), TSlot{0, 0});
  }
  FEntries.clear();
}

}  // namespace kv
