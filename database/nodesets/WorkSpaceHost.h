// IWorkSpace: what the node cache and node sets need of a workspace - the controller of one section of the
// tree, which lives in the workspaces library above (workspaces/WorkSpace.h, TWorkSpace, implements it). The
// cache hands out published workspaces by class and parent and frees them at their last release; a node set
// made for a workspace tells it what changed and lets it keep one sub-workspace per node.
// TWorkSpaceClass stands for a workspace class: the cache's look-ups compare classes and make new
// workspaces through it.
#pragma once

#include <memory>
#include <string>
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

}  // namespace kv
