// TNode: the persistent tree node, base of every record the databases hold. This unit holds what the
// collections and node lists rely on (the ID, the key and the last-access stamp); the node's full
// state, edit protocol and packet form build on it.
#pragma once

#include <cstdint>
#include <string>

#include "EngineTick.h"
#include "OXNObject.h"
#include "core/Guid.h"

namespace kv {

class TNode : public OXNObject {
  OXN_CLASS(TNode, OXNObject)

 public:
  const TGUID& ID() const { return FID; }
  void SetID(const TGUID& id) { FID = id; }  // copies the GUID in, with no edit
  const std::string& Key() const { return FKey; }
  const TGUID& ParentID() const { return FParent; }

  int32_t LastAccessTime() const { return FLastAccessTime; }
  // Stamps the engine tick as the node's last access.
  void Touch() { FLastAccessTime = EngineTick.load(std::memory_order_relaxed); }

 protected:
  TGUID FID;
  std::string FKey;
  TGUID FParent;
  int32_t FLastAccessTime = 0;
};

}  // namespace kv
