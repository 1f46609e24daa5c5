// Test helper of the storage tests: updates of small node trees written as update packets (new nodes,
// changed records, moves, references, deletions), and a digest of everything a page file holds, for the
// tests that compare the state a reopened file gives with the state after each save (the fault sweep and
// the power-cut model), and a checkpoint mark set near the largest salt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "storage/StorageIO.h"
#include "storage/StorageTree.h"

namespace kv::StorageWorkload {

// The ID of node N.
TGUID NodeID(uint32_t n);

// One node of an update: new when it does not exist, else changed (or deleted with its descendants).
struct TNodeSpec {
  uint32_t N;
  uint32_t Parent;  // 0: a root
  std::vector<uint32_t> Refs = {};
  bool Deleted = false;
  size_t Blob = 0;  // a BLOB field of this many bytes (none when 0)
};

// Locks the existing nodes of the update at their versions and applies it; a refusal fails the test.
void Apply(TStorageTree& tree, const std::vector<TNodeSpec>& nodes);

// Sets the checkpoint mark in the boot page of the closed page file PageFile (through IO) to the salt one
// below the largest, with no frames and the database's identity kept, and syncs it: the next generation
// takes the largest salt, and with it checkpointed no other begins, so the saves after it are checked.
void SetMarkBelowTheLargestSalt(IStorageIO& io, const std::string& pageFile);

// Everything a file holds, timestamps aside (they differ from run to run): the page bound, the free-page
// list, and every node reachable from the roots with its record's content, version, children and referrers.
std::string Digest(TStorageTree& tree);

}  // namespace kv::StorageWorkload
