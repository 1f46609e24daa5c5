// TRecordPages: the first record page of recently looked-up nodes, so that a look-up by ID costs one probe
// in place of a walk of the GUID directory (a root or index page and a leaf, each through the working sets
// and the clean pages), and, once a lock has checked a record, its version, so that the next lock of the
// node need not read the record again. TStorageTree keeps it beside the directory and says when it may be
// read or filled (StorageTree.h, invariant 11). A fixed room split by ID into shards, each with its own
// mutex: loads on many threads do not queue on one lock, and a shard that fills up is emptied and refilled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/Guid.h"
#include "core/ThreadSafety.h"

namespace kv {

class TRecordPages {
 public:
  TRecordPages();
  TRecordPages(const TRecordPages&) = delete;
  TRecordPages& operator=(const TRecordPages&) = delete;

  // The version of a record as kept beside its first page.
  struct TVersion {
    uint32_t Version = 0;
    bool VersionAware = false;
  };

  // The first page of ID's record, 0 when not kept.
  uint32_t Find(const TGUID& id);
  // Keeps Page (not 0) as ID's first record page. A version kept with the same page stays.
  void Put(const TGUID& id, uint32_t page);
  // The first page and the version of ID's record; false when no version is kept.
  bool FindVersion(const TGUID& id, uint32_t& page, TVersion& version);
  // Keeps Page (not 0) as ID's first record page and Version as its record's.
  void PutVersion(const TGUID& id, uint32_t page, const TVersion& version);
  // A record of ID was written at Page: a kept entry with that page takes Version (none when Version is
  // nullptr); a kept entry with another page is forgotten; nothing is added.
  void Rewritten(const TGUID& id, uint32_t page, const TVersion* version);
  // Forgets ID.
  void Erase(const TGUID& id);
  // Forgets every ID.
  void Clear();
  // The memory it holds (fixed from the start).
  static constexpr size_t Bytes() { return kShards * kSlots * sizeof(TSlot); }

 private:
  static constexpr size_t kShards = 64;
  static constexpr size_t kSlots = 2048;           // a power of two per shard
  static constexpr size_t kMaxCount = kSlots / 2;  // a shard at this count is emptied before the next Put
  struct TSlot {
    TGUID ID;
    uint32_t Page;  // 0: the slot is free
    uint32_t Version;
    uint8_t Known;  // whether Version and VersionAware are kept
    uint8_t VersionAware;
  };
  static_assert(std::is_trivially_copyable_v<TSlot> && std::is_trivially_destructible_v<TSlot>,
                "slots live in zeroed memory from calloc");
  using TShardSlots = std::array<TSlot, kSlots>;
  struct TFreeSlots {
    void operator()(TShardSlots* slots) const;
  };
  struct alignas(64) TShard {  // a cache line of its own: the shards' locks do not share one
    TMutex CS;  // taken with nothing taken under it
    size_t Count KV_GUARDED_BY(CS) = 0;
    TShardSlots* Slots KV_GUARDED_BY(CS) = nullptr;  // its part of FSlots
  };

  static uint64_t Hash(const TGUID& id);
  TShard& ShardOf(uint64_t hash) { return FShards[hash >> 58]; }
  static size_t Home(uint64_t hash) { return static_cast<size_t>(hash >> 20) & (kSlots - 1); }
  // The slot of ID in Shard, nullptr when absent.
  static TSlot* SlotOf(TShard& shard, const TGUID& id, uint64_t hash) KV_REQUIRES(shard.CS);
  // The slot of ID in Shard, made (page 0, no version) when absent; a full shard is emptied first.
  static TSlot& Place(TShard& shard, const TGUID& id, uint64_t hash) KV_REQUIRES(shard.CS);

  // The slots of every shard, one block: set in the constructor, freed in the destructor.
  std::unique_ptr<TShardSlots[], TFreeSlots> FSlots;
  std::array<TShard, kShards> FShards;
};

}  // namespace kv
