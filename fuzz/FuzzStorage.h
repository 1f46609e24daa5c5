// The storage targets' shared steps (pagefile_fuzz, redolog_fuzz): writing a case's damaged file, whose
// failure is the harness's, and loading every node of an opened database, whose refusal of damage is not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/Exceptions.h"
#include "storage/StorageTree.h"

namespace kv {

// Writes Bytes as the file Path; a failure ends the run as a set-up failure (FuzzSetUp.h).
inline void FuzzWriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz set-up failed: writing %s\n", path.c_str());
    std::abort();
  }
}

// Loads the roots and every node below them; the storage's error for damage ends the load.
inline void FuzzLoadAllNodes(TStorageTree& tree) {
  try {
    TLoadOptions all;
    all.ChildrenLevels = -1;
    all.IgnoreNodeNotFound = true;
    (void)tree.ReadNodes(tree.RootNodes(), all);
  } catch (const Exception&) {
  }
}

}  // namespace kv
