// A node set for tests of node classes: it records the names of the fields its nodes report as changed and
// does nothing else (no tree, no observers). Used by the workspaces' and the domain's setter tests.
#pragma once

#include <string>
#include <vector>

#include "engine/NodeHost.h"

namespace kv::test {

struct TRecordingNodeSet : IOXNNodeSet {
  std::vector<std::string> Changed;
  IDBTree* Tree() override { return nullptr; }
  void AddNew(TNode&) override {}
  void NodeFieldChanged(TNode&, const std::string& name) override { Changed.push_back(name); }
  void NodeParentChanged(TNode&) override {}
  void NodeReverted(TNode&) override {}
  bool IsDataChainProducer() override { return false; }
  void BeforeNodeChange(const TGUID&) override {}
  void SendBeginEditToEditObservers(const TGUID&) override {}
  void SendEndEditToEditObservers(const TGUID&, bool) override {}
  TNode* XGet(const TGUID&) override { return nullptr; }
  TNode* RootNode() override { return nullptr; }
  IOXNNodeSet* InternalNodeSet() override { return this; }
};

}  // namespace kv::test
