// TRecordPages: the first record page of recently looked-up nodes, so that a look-up by ID costs one probe
// in place of a walk of the GUID directory (a root or index page and a leaf, each through the working sets
// and the clean pages). TStorageTree keeps it beside the directory and says when it may be read or filled
// (StorageTree.h, invariant 11). A fixed room split by ID into shards, each with its own mutex: loads on
// many threads do not queue on one lock, and a shard that fills up is emptied and refilled.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/Guid.h"
#include "core/ThreadSafety.h"

namespace kv {

class TRecordPages {
 public:
  TRecordPages();
  TRecordPages(const TRecordPages&) = delete;
  TRecordPages& operator=(const TRecordPages&) = delete;

  // The first page of ID's record, 0 when not kept.
  uint32_t Find(const TGUID& id);
  // Keeps Page (not 0) as ID's first record page, replacing what was kept.
  void Put(const TGUID& id, uint32_t page);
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
  };
  struct alignas(64) TShard {  // a cache line of its own: the shards' locks do not share one
    TMutex CS;  // taken with nothing taken under it
    size_t Count KV_GUARDED_BY(CS) = 0;
    std::unique_ptr<std::array<TSlot, kSlots>> Slots KV_GUARDED_BY(CS);
  };

  static uint64_t Hash(const TGUID& id);
  TShard& ShardOf(uint64_t hash) { return FShards[hash >> 58]; }
  static size_t Home(uint64_t hash) { return static_cast<size_t>(hash >> 20) & (kSlots - 1); }

  std::array<TShard, kShards> FShards;
};

}  // namespace kv
