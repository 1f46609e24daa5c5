// IWorkSpace: what the node cache and node sets need of a workspace - the controller of one section of the
// tree, which lives in the workspaces library above (workspaces/WorkSpace.h, TWorkSpace, implements it). The
// cache hands out published workspaces by class and parent and frees them at their last release; a node set
// made for a workspace tells it what changed and lets it keep one sub-workspace per node.
// TWorkSpaceClass stands for a workspace class: the cache's look-ups compare classes and make new
// workspaces through it. TWorkSpaceRef is the counted reference the cache hands out: it gives the reference
// back when it goes, so no caller pairs a look-up with a release by hand.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Guid.h"

namespace kv {

class IWorkSpace;
class TBaseDBTree;
class TNodeSet;

// A workspace class: its name, whether one workspace serves the whole database (DBBinded; otherwise one is
// opened per parent node), and its maker: a new, closed workspace of the class on Tree with an empty name.
// A published class's new workspace is registered in the tree with one reference (the tree owns it then).
struct TWorkSpaceClass {
  const char* Name;
  bool DBBinded;
  std::unique_ptr<IWorkSpace> (*Create)(TBaseDBTree& tree);
};

// Threading: GUI thread.
class IWorkSpace {
 public:
  virtual ~IWorkSpace() = default;

  // ---- What the cache's look-ups read ----------------------------------------------------------------------
  virtual const TWorkSpaceClass& SpaceClass() const = 0;
  virtual bool Opened() const = 0;
  // A published workspace is registered in its tree, counts its references and is freed by the tree.
  virtual bool Publish() const = 0;
  // The parent node the workspace is open on; empty for a root workspace.
  virtual const TGUID& ParentID() const = 0;
  // The parent ID as a GUID text, empty without a parent.
  virtual std::string SpaceID() const = 0;
  virtual int RefCount() const = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  // Open () when ParentID is nullptr, else Open (ParentID).
  virtual void OpenOn(const TGUID* parentID) = 0;
  // Whether this is the workspace of Tree opened as a database of the configuration (GetDBSpace).
  virtual bool IsDatabaseSpaceOf(const TBaseDBTree* /*tree*/) const { return false; }

  // ---- What a node set made for the workspace tells it -------------------------------------------------------
  virtual void BeforeDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& changingNodes) = 0;
  virtual void AfterDataChainProducerChange(TNodeSet* nodeSet, const std::vector<TGUID>& changedNodes) = 0;
  virtual void ReCalc(TNodeSet* nodeSet) = 0;
  // Sub-workspaces of the set's nodes: made for the IDs (those visible when CheckVisibility), made again
  // for every node, freed for the IDs or for every node.
  virtual void CalcNewNodes(TNodeSet* nodeSet, const std::vector<TGUID>& nodes, bool checkVisibility) = 0;
  virtual void ReCalcNewNodes(TNodeSet* nodeSet) = 0;
  virtual void FreeNodeWorkspaces(TNodeSet* nodeSet, const std::vector<TGUID>& nodes) = 0;
  virtual void FreeAllNodeWorkspaces(TNodeSet* nodeSet) = 0;
  // The set is being destroyed: it leaves the workspace's list.
  virtual void NodeSetDestroyed(TNodeSet* nodeSet) = 0;
};

// One counted reference to a workspace handed out by the node cache (TBaseDBTree::GetWorkSpace,
// OpenNewWorkSpace). Move-only; destroying it or Reset gives the reference back: a published workspace
// goes back to its tree, which frees it at its last reference; a workspace whose class does not publish
// itself is the handle's alone and is freed with it. A handle may outlive its tree: the tree then freed the
// published workspace already, and the handle does nothing.
// Threading: GUI thread, as the cache.
class [[nodiscard]] TWorkSpaceRef {
 public:
  TWorkSpaceRef() = default;
  // A workspace that no tree keeps (its class does not publish itself): the handle owns it.
  explicit TWorkSpaceRef(std::unique_ptr<IWorkSpace> owned) noexcept
      : FSpace(owned.get()), FOwned(std::move(owned)) {}
  ~TWorkSpaceRef() { Reset(); }
  TWorkSpaceRef(TWorkSpaceRef&& other) noexcept
      : FSpace(std::exchange(other.FSpace, nullptr)),
        FOwned(std::move(other.FOwned)),
        FTree(std::exchange(other.FTree, nullptr)),
        FTreeAlive(std::move(other.FTreeAlive)) {}
  TWorkSpaceRef& operator=(TWorkSpaceRef&& other) noexcept {
    if (this != &other) {
      Reset();
      FSpace = std::exchange(other.FSpace, nullptr);
      FOwned = std::move(other.FOwned);
      FTree = std::exchange(other.FTree, nullptr);
      FTreeAlive = std::move(other.FTreeAlive);
    }
    return *this;
  }
  TWorkSpaceRef(const TWorkSpaceRef&) = delete;
  TWorkSpaceRef& operator=(const TWorkSpaceRef&) = delete;

  IWorkSpace* Get() const noexcept { return FSpace; }
  IWorkSpace* operator->() const noexcept { return FSpace; }
  IWorkSpace& operator*() const noexcept { return *FSpace; }
  explicit operator bool() const noexcept { return FSpace != nullptr; }
  // The workspace as the class C (a workspace class above this library), nullptr when it is not one.
  template <class C>
  C* As() const noexcept {
    return dynamic_cast<C*>(FSpace);
  }
  // Gives the reference back now (nodesets/DBTree.cpp). A release the workspace refuses is reported
  // through the warnings channel, never raised.
  void Reset() noexcept;

 private:
  friend class TBaseDBTree;
  // A reference to a published workspace of Tree, which TreeAlive watches.
  TWorkSpaceRef(TBaseDBTree* tree, IWorkSpace* space, std::weak_ptr<const void> treeAlive) noexcept
      : FSpace(space), FTree(tree), FTreeAlive(std::move(treeAlive)) {}

  IWorkSpace* FSpace = nullptr;
  std::unique_ptr<IWorkSpace> FOwned;
  TBaseDBTree* FTree = nullptr;
  std::weak_ptr<const void> FTreeAlive;
};

}  // namespace kv
