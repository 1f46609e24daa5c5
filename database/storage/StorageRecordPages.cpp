// TRecordPages: linear probing over each shard's fixed slots; erasing shifts the following slots of the
// probe run back, so no tombstones are left.
#include "storage/StorageRecordPages.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <new>

namespace kv {

void TRecordPages::TFreeSlots::operator()(TShardSlots* slots) const { std::free(slots); }

TRecordPages::TRecordPages() {
  // The shards' room comes zeroed (an all-zero slot is a free one) in one block rather than built slot by
  // slot or shard by shard: a block this large is mapped afresh, its pages zeroed by the system when first
  // touched, so an open pays only for the slots it uses. The 131,072 slots built one by one took tens of
  // milliseconds of every open in the unoptimised build, where the tests open databases by the thousand.
  FSlots.reset(static_cast<TShardSlots*>(std::calloc(kShards, sizeof(TShardSlots))));
  if (!FSlots) throw std::bad_alloc();
  for (size_t i = 0; i < kShards; ++i) {
    TMutexLock lock(FShards[i].CS);
    FShards[i].Slots = &FSlots[i];
  }
}

uint64_t TRecordPages::Hash(const TGUID& id) {
  // Fibonacci hashing over the ID's own hash: the top bits choose the shard, the next ones the home slot.
  return static_cast<uint64_t>(std::hash<TGUID>{}(id)) * 0x9E3779B97F4A7C15ull;
}

TRecordPages::TSlot* TRecordPages::SlotOf(TShard& shard, const TGUID& id, uint64_t hash) {
  if (shard.Count == 0) return nullptr;
  std::array<TSlot, kSlots>& slots = *shard.Slots;
  for (size_t slot = Home(hash);; slot = (slot + 1) & (kSlots - 1)) {
    if (slots[slot].Page == 0) return nullptr;
    if (slots[slot].ID == id) return &slots[slot];
  }
}

TRecordPages::TSlot& TRecordPages::Place(TShard& shard, const TGUID& id, uint64_t hash) {
  std::array<TSlot, kSlots>& slots = *shard.Slots;
  size_t slot = Home(hash);
  for (; slots[slot].Page != 0; slot = (slot + 1) & (kSlots - 1)) {
    if (slots[slot].ID == id) return slots[slot];
  }
  if (shard.Count >= kMaxCount) {
    slots.fill(TSlot{});
    shard.Count = 0;
    slot = Home(hash);
  }
  ++shard.Count;
  slots[slot] = TSlot{};
  slots[slot].ID = id;
  return slots[slot];
}

uint32_t TRecordPages::Find(const TGUID& id) {
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  TMutexLock lock(shard.CS);
  const TSlot* slot = SlotOf(shard, id, hash);
  return slot != nullptr ? slot->Page : 0;
}

bool TRecordPages::FindVersion(const TGUID& id, uint32_t& page, TVersion& version) {
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  TMutexLock lock(shard.CS);
  const TSlot* slot = SlotOf(shard, id, hash);
  if (slot == nullptr || slot->Known == 0) return false;
  page = slot->Page;
  version = TVersion{slot->Version, slot->VersionAware != 0};
  return true;
}

void TRecordPages::Put(const TGUID& id, uint32_t page) {
  if (page == 0) return;
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  TMutexLock lock(shard.CS);
  TSlot& slot = Place(shard, id, hash);
  if (slot.Page != page) slot.Known = 0;
  slot.Page = page;
}

void TRecordPages::PutVersion(const TGUID& id, uint32_t page, const TVersion& version) {
  if (page == 0) return;
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  TMutexLock lock(shard.CS);
  TSlot& slot = Place(shard, id, hash);
  slot.Page = page;
  slot.Version = version.Version;
  slot.VersionAware = version.VersionAware ? 1 : 0;
  slot.Known = 1;
}

void TRecordPages::Rewritten(const TGUID& id, uint32_t page, const TVersion* version) {
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  {
    TMutexLock lock(shard.CS);
    TSlot* slot = SlotOf(shard, id, hash);
    if (slot == nullptr) return;
    if (slot->Page == page) {
      slot->Known = version != nullptr ? 1 : 0;
      if (version != nullptr) {
        slot->Version = version->Version;
        slot->VersionAware = version->VersionAware ? 1 : 0;
      }
      return;
    }
  }
  Erase(id);
}

void TRecordPages::Erase(const TGUID& id) {
  const uint64_t hash = Hash(id);
  TShard& shard = ShardOf(hash);
  TMutexLock lock(shard.CS);
  if (shard.Count == 0) return;
  std::array<TSlot, kSlots>& slots = *shard.Slots;
  constexpr size_t kMask = kSlots - 1;
  size_t hole = Home(hash);
  for (;; hole = (hole + 1) & kMask) {
    if (slots[hole].Page == 0) return;
    if (slots[hole].ID == id) break;
  }
  // Backward shift: each later slot of the run whose home does not lie in (hole, slot] moves into the hole.
  for (size_t slot = (hole + 1) & kMask; slots[slot].Page != 0; slot = (slot + 1) & kMask) {
    const size_t home = Home(Hash(slots[slot].ID));
    const bool stays = hole <= slot ? (hole < home && home <= slot) : (hole < home || home <= slot);
    if (stays) continue;
    slots[hole] = slots[slot];
    hole = slot;
  }
  slots[hole] = TSlot{};
  --shard.Count;
}

void TRecordPages::Clear() {
  for (TShard& shard : FShards) {
    TMutexLock lock(shard.CS);
    if (shard.Count == 0) continue;
    shard.Slots->fill(TSlot{});
    shard.Count = 0;
  }
}

}  // namespace kv
