// Test helper of the storage tests: nodes whose one-page record holds their own ID, added in one update
// and checked through the directory, for tests that follow pages through saves, logs and crashes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Guid.h"
#include "storage/StorageTree.h"

namespace kv::StorageTestNodes {

// Adds each ID with a one-page record holding the ID, in one update.
inline void AddNodes(TStorageTree& tree, const std::vector<TGUID>& ids) {
  TStorageUpdate update = tree.BeginUpdate();
  for (const TGUID& id : ids) {
    update.NewDirEntry(id);
    update.UpdateDirEntry(id, update.WriteRecord(0, reinterpret_cast<const uint8_t*>(&id), sizeof(id)));
  }
  update.Commit();
}

// Every ID is found through the directory, with its record holding the ID.
inline void ExpectNodes(TStorageTree& tree, const std::vector<TGUID>& ids) {
  for (const TGUID& id : ids) {
    TDirEntry entry = tree.GetNodeDirEntry(id);
    ASSERT_NE(entry.PageNumber, 0u) << GUIDToString(id);
    std::vector<uint8_t> record = tree.ReadChain(entry.PageNumber, ptNodeRecord);
    ASSERT_EQ(record.size(), sizeof(TGUID));
    ASSERT_EQ(std::memcmp(record.data(), &id, sizeof(id)), 0);
  }
}

}  // namespace kv::StorageTestNodes
