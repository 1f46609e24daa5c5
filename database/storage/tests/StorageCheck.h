// Test helper: an independent check of a page file's structure. Walks the saved file itself (not through
// TStorageTree) and reports every page below FirstFreePage that is owned by no structure, or by more than
// one: the boot page, the directory (roots, index pages, leaves and their chains), the free-page list's
// chain and the free pages it lists, the root-node list's chain, and each node's record, children list
// and referrer list chains. Used by the storage tests after update runs and fault sweeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::StorageCheck {

// "" when every page is owned exactly once; else one line per problem (at most 20).
std::string CheckPageOwnership(const std::string& pageFileName);
// The same over the file's bytes.
std::string CheckPageOwnership(std::vector<uint8_t> pageFile);

}  // namespace kv::StorageCheck
