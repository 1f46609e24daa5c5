// The node cache's update side: applying node sets through the backend and merging the accepted result
// back (the cached nodes take the new content, new nodes enter the cache, deleted ones leave it, moved
// ones change parents), the notices that follow to every node set, sections made on demand, copying a
// whole tree, the server's notice of updates made by other clients (and the refresh that stands in for a
// notice that cannot be merged), and notification paths.
//
// After an accepted apply: every updated node's cached object holds the applied content and stands once in
// its (new) parent's child list or the roots; every new node is cached, marked stored (the object its set
// made, or a copy beside the clone of a set that clones all nodes); every deleted node is gone from the
// cache, its parent's child list and the lock table. A refused apply leaves the cache as it was and the
// node sets without their changes.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/Warnings.h"
#include "engine/DataPacket.h"
#include "engine/GUIDCollection.h"
#include "engine/MRSWLock.h"
#include "engine/Node.h"
#include "engine/NodeLists.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "engine/OXNFailures.h"
#include "engine/OXNMessage.h"
#include "engine/OXNParams.h"
#include "nodesets/CachedNodes.h"
#include "nodesets/DBTree.h"
#include "nodesets/NodeSet.h"
#include "nodesets/NodeSetNotifier.h"
#include "nodesets/UpdatedNodes.h"

namespace kv {

namespace {

constexpr const char* kLocal = "local";

std::vector<TGUID> ReadIDs(const OXNParams& params, std::string_view name) {
  if (!params.Exists(name)) return {};
  return params.GetGUIDs(name);
}

// A node sent in the update, with the set that sent it.
struct TSentNode {
  TNode* Node;
  TNodeSet* NodeSet;
};

// The sent nodes by ID, for the reply's look-ups (a few per node): one flat table of places in the sent
// list, the IDs kept beside it so that a probe does not read the nodes. The first of two equal IDs wins.
class TSentIndex {
 public:
  explicit TSentIndex(std::vector<TSentNode>& sent) : FSent(sent) {
    size_t capacity = 16;
    int bits = 4;
    while (capacity < 2 * sent.size()) {
      capacity *= 2;
      ++bits;
    }
    FSlots.assign(capacity, 0);
    FMask = capacity - 1;
    FShift = 64 - bits;
    FIDs.reserve(sent.size());
    for (const TSentNode& s : sent) FIDs.push_back(s.Node->ID());
    for (size_t i = 0; i < FIDs.size(); ++i) {
      size_t slot = SlotOf(FIDs[i]);
      while (FSlots[slot] != 0 && FIDs[FSlots[slot] - 1] != FIDs[i]) slot = (slot + 1) & FMask;
      if (FSlots[slot] == 0) FSlots[slot] = static_cast<uint32_t>(i + 1);
    }
  }

  TSentNode* Find(const TGUID& id) {
    for (size_t slot = SlotOf(id);; slot = (slot + 1) & FMask) {
      const uint32_t place = FSlots[slot];
      if (place == 0) return nullptr;
      if (FIDs[place - 1] == id) return &FSent[place - 1];
    }
  }

 private:
  size_t SlotOf(const TGUID& id) const {
    return static_cast<size_t>((static_cast<uint64_t>(std::hash<TGUID>{}(id)) * 0x9E3779B97F4A7C15ull) >> FShift);
  }

  std::vector<TSentNode>& FSent;
  std::vector<TGUID> FIDs;
  std::vector<uint32_t> FSlots;  // place in the sent list + 1; 0 is free
  size_t FMask = 0;
  int FShift = 64;
};

}  // namespace

// ---- applying ------------------------------------------------------------------------------------------------------

void TBaseDBTree::ApplyUpdates(IOXNNodeSet& nodeSet, bool unlock) {
  auto* set = dynamic_cast<TNodeSet*>(&nodeSet);
  if (!set) throw OXNException("TBaseDBTree.ApplyUpdates: node set of another kind.");
  ApplyUpdates(std::vector<TNodeSet*>{set}, unlock);
}

void TBaseDBTree::ApplyUpdates(TNodeSet* nodeSet, bool unlock) {
  ApplyUpdates(std::vector<TNodeSet*>{nodeSet}, unlock);
}

void TBaseDBTree::ApplyUpdates(TNodeSet* first, TNodeSet* second, bool unlock) {
  ApplyUpdates(std::vector<TNodeSet*>{first, second}, unlock);
}

void TBaseDBTree::ApplyUpdates(TNodeSet* first, TNodeSet* second, TNodeSet* third, bool unlock) {
  ApplyUpdates(std::vector<TNodeSet*>{first, second, third}, unlock);
}

// Writes one node into the update packet: key, base data, fields, extra data.
void TBaseDBTree::WriteUpdateRecord(TDataPacket& packet, TNode* node) {
  packet.BeginNode(node->ID(), node->Key());
  node->SaveBaseData(packet);
  // A deleted node sends only the BLOB contents already fetched; any other fetches the rest first.
  node->SaveFields(packet, false, false, !node->Deleted());
  node->SaveExtraData(packet, false);
  packet.EndNode();
}

// A stored object with Node's content, as loading makes it: no node set, no references. StoredAt becomes
// its creation and modification time.
std::unique_ptr<TNode> TBaseDBTree::MakeStoredNode(TNode* node, TDateTime storedAt) {
  FDp->Clear();
  FDp->BeginNode(node->ID(), node->Key());
  node->SaveBaseData(*FDp);
  OXNNodeHeader* h = FDp->GetCurrentNode();
  h->DateTimeCreated = storedAt;
  h->DateTimeLastModified = storedAt;
  node->SaveFields(*FDp, false, false, true);
  node->SaveExtraData(*FDp, false);
  FDp->EndNode();
  FDp->OpenFirstNode();
  return std::unique_ptr<TNode>(TNode::Load(node->ClassType(), this, false, *FDp));
}

void TBaseDBTree::ApplyUpdates(const std::vector<TNodeSet*>& nodeSets, bool unlock) {
  // Step 1: the sets with their modified internal sets.
  if (!Connected()) return;
  TWriteGuard guard(*FLockFreeingCS);
  std::vector<TNodeSet*> sets;
  for (TNodeSet* set : nodeSets) {
    for (TNodeSet* s = set; s; s = s->InternalNodeSetIfMade()) {
      if (s != set && !s->Modified()) continue;
      if (std::find(sets.begin(), sets.end(), s) == sets.end()) sets.push_back(s);
    }
  }
  if (std::none_of(sets.begin(), sets.end(), [](TNodeSet* s) { return s->Modified(); })) return;

  // Step 2: the packet (the kept one, given back once the backend has answered).
  // A new packet starts at the size of the last apply's: applies of thousands of nodes in a row write
  // into one buffer rather than growing one step by step. Such a packet is freed afterwards, whatever it
  // held, so the buffer kept between applies stays small.
  constexpr size_t kKeptPacketMax = size_t{256} * 1024;  // a larger one is freed, not held between applies
  constexpr size_t kPacketStartMax = size_t{64} << 20;
  const bool keptPacket = FApplyPacket != nullptr;
  const size_t startSize = std::min(FLastApplyPacketLen, kPacketStartMax);
  std::unique_ptr<TDataPacket> packetHolder =
      keptPacket ? std::move(FApplyPacket)
                 : std::make_unique<TDataPacket>(startSize > kKeptPacketMax ? startSize : size_t{4096});
  TDataPacket& packet = *packetHolder;
  const auto keepPacket = [&] {
    if (FApplyPacket || packet.BufferLen() > kKeptPacketMax || (!keptPacket && startSize > kKeptPacketMax)) return;
    packet.Clear();
    FApplyPacket = std::move(packetHolder);
  };
  packet.SetUseBLOBCompression(true);
  std::vector<TSentNode> sent;
  std::vector<std::pair<TNodeSet*, TNode*>> droppedNew;  // new nodes deleted again: never sent
  for (TNodeSet* set : sets) {
    // Only a changeable node can be new, deleted, modified or being edited.
    const std::vector<TNode*> changeable = set->ChangeableNodes();
    for (TNode* node : changeable) {
      const bool stored = node->Loaded();
      if (!stored && node->Deleted()) {
        droppedNew.emplace_back(set, node);
        continue;
      }
      if (stored && !node->Deleted() && !node->Modified() && !node->Editing()) continue;
      if (node->Editing()) node->Update();
      WriteUpdateRecord(packet, node);
      sent.push_back(TSentNode{node, set});
    }
  }
  // Such nodes never reached the database: they leave their sets without a notice.
  for (auto& [set, node] : droppedNew) set->DropNeverStored(node);

  // Step 3: the backend.
  if (sent.empty()) {
    keepPacket();
    return;
  }
  FLastApplyPacketLen = packet.BufferLen();
  OXNMessage* reply = XApplyUpdates(packet, unlock);
  keepPacket();
  if (!reply || reply->Code() != OXNReply::OK) {
    // A missing reply is a refusal too: the caller must never take an update that was not confirmed for
    // a saved one.
    OXNUpdateFailedException e("TBaseDBTree.ApplyUpdates", [reply](OXNUpdateFailedException& ex) {
      if (!reply) return;
      const OXNParams& params = reply->Params();
      for (const char* name : OXNUpdateFailedException::kListNames)
        if (params.Exists(name)) params.GetGUIDCollection(name, *ex.List(name));
    });
    for (TNodeSet* set : nodeSets) set->CancelUpdates(unlock);
    throw e;
  }

  // Step 4: the reply.
  const OXNParams& out = reply->Params();
  const std::vector<TGUID> updated = ReadIDs(out, "UpdatedNodes");
  std::vector<TGUID> added = ReadIDs(out, "AddedNodes");
  const std::vector<TGUID> deleted = ReadIDs(out, "DeletedNodes");
  const TDateTime updateTime = out.Exists("UpdateDateTime") ? out.GetDateTime("UpdateDateTime") : Now();
  TSentIndex byID(sent);
  auto ownerOf = [&](const TGUID& id) -> TNodeSet* {
    const TSentNode* s = byID.Find(id);
    return s ? s->NodeSet : nullptr;
  };

  // Step 5.
  if (!updated.empty()) {
    const std::vector<TNodeSet*> all = NodeSetsNow();
    for (TNodeSet* set : all)
      if (set->IsDataChainProducer()) set->Notifier().BeforeNodeSetDataChange(updated, false);
  }

  // Step 6: updated nodes. The sets take the cache's nodes in place of their clones all at once, and the
  // unlock notices follow, once the whole update has been merged.
  std::vector<TGUID> moved, unlocked;
  std::vector<TNode*> updatedNodes(updated.size(), nullptr);  // the cache's node of each, for the notice
  // Per set that does not clone all nodes: its clones with the cache's nodes that take their places.
  std::vector<std::pair<TNodeSet*, std::vector<std::pair<TNode*, TNode*>>>> replaced;
  auto clonesOf = [&replaced](TNodeSet* set) -> std::vector<std::pair<TNode*, TNode*>>& {
    for (auto& [owner, clones] : replaced)
      if (owner == set) return clones;
    return replaced.emplace_back(set, std::vector<std::pair<TNode*, TNode*>>{}).second;
  };
  // The cache's look-ups a few IDs ahead are fetched meanwhile: their buckets, then their nodes.
  constexpr size_t kLookupsAhead = 8;
  for (size_t place = 0; place < updated.size(); ++place) {
    if (place + 2 * kLookupsAhead < updated.size()) FNodes->Prefetch(updated[place + 2 * kLookupsAhead]);
    if (place + kLookupsAhead < updated.size()) FNodes->PrefetchNode(updated[place + kLookupsAhead]);
    const TGUID& id = updated[place];
    TSentNode* it = byID.Find(id);
    if (!it) continue;
    TNode* edited = it->Node;
    TNodeSet* set = it->NodeSet;
    // The cache's node (the apply holds the cache's lock: a look-up first, loading only when it is missing).
    TNode* cached = FNodes->Get(id);
    updatedNodes[place] = cached;
    if (!cached) cached = GetNode(id, false, true);
    if (cached && cached != edited) {
      if (cached->ParentID() != edited->ParentID()) {
        moved.push_back(id);
        UnlinkFromParent(cached);
        if (!edited->HasParent()) {
          if (FRoots->GetIndex(id) < 0) FRoots->AddNode(cached);
        } else if (TNode* parent = FNodes->Get(edited->ParentID())) {
          if (!parent->ChildExists(id)) parent->AddChild(id);
        }
      }
      if (edited->VersionAware()) edited->SetVersion(edited->Version() + 1);
      edited->SetModificationDateTime(updateTime);
      CopyNode(edited, cached, false);
      if (set->CloneAllNodes()) {
        edited->SetModified(false);
      } else {
        clonesOf(set).emplace_back(edited, cached);  // the clone is freed when it is replaced
        it->Node = cached;
      }
    }
    if (unlock) unlocked.push_back(id);
  }
  for (auto& [set, clones] : replaced) set->ReplaceWithShared(clones);
  RemoveLocalLocks(unlocked);
  NotifyUnlocked(unlocked, kLocal, "");

  // Step 7: new nodes. All enter the cache before any is linked, so a new parent has its new children. The
  // applied object stays what its maker holds: the cache's node itself, or the clone of a set that clones
  // all nodes (the cache then takes a copy).
  std::vector<TNode*> fresh;
  for (const TGUID& id : added) {
    TSentNode* it = byID.Find(id);
    if (!it || FNodes->Get(id)) continue;
    TNode* node = it->Node;
    TNodeSet* set = it->NodeSet;
    TNode* stored = nullptr;
    if (!set->CloneAllNodes()) {
      if (std::unique_ptr<TNode> own = set->ShareHeld(node)) {
        node->MarkStored(false, updateTime);
        stored = AddToCache(std::move(own));
      }
    }
    if (!stored) {
      stored = AddToCache(MakeStoredNode(node, updateTime));
      node->MarkStored(true, updateTime);
    }
    fresh.push_back(stored);
  }
  for (TNode* node : fresh) {
    if (!node->HasParent()) {
      if (FRoots->GetIndex(node->ID()) < 0) FRoots->AddNode(node);
    } else if (TNode* parent = FNodes->Get(node->ParentID())) {
      if (!parent->ChildExists(node->ID())) parent->AddChild(node->ID());
    }
  }

  // Step 8: moved nodes count as added; parents first when several sets may take them.
  added.insert(added.end(), moved.begin(), moved.end());
  if (FNodeSets.Size() > 1 && added.size() > 1) {
    std::vector<GUIDAndLevel> levels;
    levels.reserve(added.size());
    for (const TGUID& id : added) {
      TNode* node = FNodes->Get(id);
      if (!node) throw OXNException("TBaseDBTree.ApplyUpdates: updated node not found.");
      levels.push_back(GUIDAndLevel{id, node->Level(), static_cast<int>(levels.size())});
    }
    std::stable_sort(levels.begin(), levels.end(), GUIDAndLevel::ByLevel);
    for (size_t i = 0; i < levels.size(); ++i) added[i] = levels[i].GUID;
  }

  // Step 9: the notices.
  if (!updated.empty() || !added.empty()) {
    const std::vector<TNodeSet*> all = NodeSetsNow();
    // The owner of each ID looked up once, not once per set.
    auto owners = [&](const std::vector<TGUID>& ids) {
      std::vector<TNodeSet*> result;
      result.reserve(ids.size());
      for (const TGUID& id : ids) result.push_back(ownerOf(id));
      return result;
    };
    const std::vector<TNodeSet*> updatedOwners = owners(updated), addedOwners = owners(added);
    // One notice of the updated nodes for every set that did not send them, with the cache's node of each
    // (those step 6 found; any other is looked up now).
    for (size_t place = 0; place < updated.size(); ++place)
      if (!updatedNodes[place]) updatedNodes[place] = FNodes->Get(updated[place]);
    const TUpdatedNodes notice(updated, updatedNodes);
    // The IDs that are (Own) or are not Set's; a part that takes every ID is the list itself, not a copy of
    // it (a set that did not send any of thousands of updates hears of all of them).
    // How many IDs each owner sent, counted once: a set that sent none of them needs no walk over the owners.
    auto ownCounts = [](const std::vector<TNodeSet*>& idOwners) {
      std::vector<std::pair<TNodeSet*, size_t>> counts;
      size_t last = 0;  // the entry of the previous owner (runs of one owner are the rule)
      for (TNodeSet* owner : idOwners) {
        if (last >= counts.size() || counts[last].first != owner) {
          last = 0;
          while (last < counts.size() && counts[last].first != owner) ++last;
          if (last == counts.size()) counts.emplace_back(owner, 0);
        }
        ++counts[last].second;
      }
      return counts;
    };
    const std::vector<std::pair<TNodeSet*, size_t>> updatedCounts = ownCounts(updatedOwners),
                                                    addedCounts = ownCounts(addedOwners);
    std::vector<TGUID> part;
    auto split = [&](const std::vector<TGUID>& ids, const std::vector<TNodeSet*>& idOwners, TNodeSet* set,
                     bool own) -> const std::vector<TGUID>& {
      const auto& counts = &idOwners == &updatedOwners ? updatedCounts : addedCounts;
      const auto it = std::find_if(counts.begin(), counts.end(), [set](const auto& c) { return c.first == set; });
      const size_t owned = it == counts.end() ? 0 : it->second;
      const size_t count = own ? owned : ids.size() - owned;
      part.clear();
      if (count == ids.size()) return ids;
      if (count == 0) return part;
      part.reserve(count);
      for (size_t i = 0; i < ids.size(); ++i)
        if ((idOwners[i] == set) == own) part.push_back(ids[i]);
      return part;
    };
    for (TNodeSet* set : all) {
      if (!IsRegistered(set)) continue;
      if (!moved.empty()) set->NodesParentsChanged(moved, false, false);
      if (const auto& ids = split(updated, updatedOwners, set, false); &ids == &updated) {
        set->NodesUpdated(notice, false);
      } else if (!ids.empty()) {
        std::vector<TNode*> nodes;
        nodes.reserve(ids.size());
        for (const TGUID& id : ids) nodes.push_back(FNodes->Get(id));
        set->NodesUpdated(TUpdatedNodes(ids, nodes), false);
      }
      if (const auto& ids = split(updated, updatedOwners, set, true); !ids.empty()) set->NodesUpdated(ids, true);
      if (const auto& ids = split(added, addedOwners, set, false); !ids.empty()) set->NodesAdded(ids, false, false);
      if (const auto& ids = split(added, addedOwners, set, true); !ids.empty()) set->NodesAdded(ids, true, false);
    }
    ProcessNotificationPaths(updated, nctUpdate);
    ProcessNotificationPaths(added, nctNew);
  }

  // Step 10: deleted nodes.
  if (!deleted.empty()) {
    const std::vector<TNodeSet*> all = NodeSetsNow();
    for (TNodeSet* set : all)
      if (IsRegistered(set)) set->NodesDeleted(deleted, false);
    std::vector<TGUID> cachedIDs;
    for (const TGUID& id : deleted)
      if (TNode* node = FNodes->Get(id)) {
        UnlinkFromParent(node);
        cachedIDs.push_back(id);
      }
    ProcessNotificationPaths(cachedIDs, nctDeleted);
    for (const TGUID& id : deleted) {
      RemoveLocalLock(id);
      std::unique_ptr<TNode> node = FNodes->Take(FNodes->Get(id));
      if (!node) continue;
      NotifyUnlocked(id, kLocal, "");
    }
  }
}

// ---- notification paths -------------------------------------------------------------------------------------------

void TBaseDBTree::ProcessNotificationPaths(const std::vector<TGUID>& nodeIDs, TNotificationChangeType /*changeType*/) {
  TWriteGuard guard(*FLockFreeingCS);
  // The nodes of an apply are mostly of a few classes: the class information is looked up once a run.
  const OXNClass* lastClass = nullptr;
  OXNClassInfo* lastInfo = nullptr;
  for (const TGUID& id : nodeIDs) {
    TNode* node = FNodes->Get(id);
    if (!node) continue;
    if (&node->ClassType() != lastClass) {
      lastClass = &node->ClassType();
      lastInfo = &GetOXNClassInfos().GetClassInfo(*lastClass, false);
    }
    OXNClassInfo& info = *lastInfo;
    for (int i = 0; i < info.NotificationPathsCount(); ++i) {
      const TNotificationPath& path = info.GetNotificationPath(i);
      TNode* parent = node->HasParent() ? FNodes->Get(node->ParentID()) : nullptr;
      TNode* ancestor = parent ? GetParent(parent, path.ParentClass, false) : nullptr;
      if (!ancestor) continue;
      const std::vector<TGUID> ids = {ancestor->ID()};
      const std::vector<TNodeSet*> all = NodeSetsNow();
      for (TNodeSet* set : all)
        if (set->AllNodes().GetNode(ancestor->ID())) set->NodesUpdated(ids, false);
    }
  }
}

// ---- sections -------------------------------------------------------------------------------------------------------

TNode* TBaseDBTree::CreateSection(TNode* parent, const std::string& key, const OXNClass* sectionClass) {
  const OXNClass& cls = sectionClass ? *sectionClass : TNode::StaticClass();
  if (parent && !parent->Loaded()) {
    // Under a parent not stored yet the section waits in the parent's set and is applied with it.
    auto* owner = dynamic_cast<TNodeSet*>(parent->NodeSet());
    if (!owner) throw OXNException("TNode.Create: parent's nodeset is nil.");
    return TNode::Create(cls, *owner->GetInternalNodeSet(), nullptr, key, parent);
  }
  TNode* section = TNode::Create(cls, *FDefaultNodeSet, nullptr, key, parent);
  const TGUID id = section->ID();
  ApplyUpdates(FDefaultNodeSet.get(), true);
  return GetNode(id, false, false);
}

TNode* TBaseDBTree::CreateSection(const TGUID& parentID, const std::string& key, const OXNClass* sectionClass) {
  return CreateSection(parentID.IsEmpty() ? nullptr : GetNode(parentID, false, false), key, sectionClass);
}

// ---- copying a whole tree -------------------------------------------------------------------------------------------

void TBaseDBTree::CopyTree(TBaseDBTree& source) {
  TNodeSet target(this);
  target.SetContextString("TBaseDBTree.CopyTree");
  target.SetAutoSynchronize(false);
  std::function<void(TNode*)> copy = [&](TNode* node) {
    std::unique_ptr<OXNObject> object(node->ClassType().NewInstance(this));
    auto* fresh = dynamic_cast<TNode*>(object.get());
    if (!fresh) return;
    object.release();
    std::unique_ptr<TNode> guard(fresh);
    // The whole content, BLOBs included (reading them fetches them from the source).
    TDataPacket packet;
    packet.BeginNode(node->ID(), node->Key());
    node->SaveBaseData(packet);
    node->SaveFields(packet, false, false, true);
    node->SaveExtraData(packet, false);
    packet.EndNode();
    packet.OpenFirstNode();
    fresh->SetReading(true);
    fresh->LoadBaseData(packet);
    fresh->LoadFields(packet, false);
    fresh->LoadExtraData(packet);
    fresh->SetReading(false);
    target.AddNew(*guard);
    (void)guard.release();  // the target set owns it now
    for (int i = node->ChildCount() - 1; i >= 0; --i) {
      TNode* child = nullptr;
      try {
        child = source.GetNode(node->GetChildID(i), false, true);
      } catch (const Exception&) {
        continue;  // a child that cannot be read is left out
      }
      if (!child || child->ParentID() != node->ID()) continue;
      copy(child);
    }
  };
  std::vector<TNode*> roots;
  for (int i = 0; i < source.Roots().Count(); ++i)
    if (TNode* root = source.Roots().GetNode(i)) roots.push_back(root);
  for (TNode* root : roots) copy(root);
  ApplyUpdates(&target, true);
}

// ---- the server's notice of updates made elsewhere ------------------------------------------------------------------

void TBaseDBTree::NodesUpdated(const OXNMessage& message) {
  TWriteGuard guard(*FLockFreeingCS);
  const OXNParams& params = message.Params();
  const std::vector<TGUID> updated = ReadIDs(params, "UpdatedNodes");
  const std::vector<TGUID> changed = ReadIDs(params, "ChangedParent");
  const std::vector<TGUID> oldParents = ReadIDs(params, "ChangedOldParent");
  const std::vector<TGUID> newParents = ReadIDs(params, "ChangedNewParent");
  const std::vector<TGUID> added = ReadIDs(params, "AddedNodes");
  const std::vector<TGUID> addedParents = ReadIDs(params, "AddedNodesParents");
  const std::vector<TGUID> deleted = ReadIDs(params, "DeletedNodes");
  const std::vector<TGUID> deletedParents = ReadIDs(params, "DeletedNodesParents");
  auto everySet = [this](auto&& tell) {
    const std::vector<TNodeSet*> all = NodeSetsNow();
    for (TNodeSet* set : all)
      if (IsRegistered(set)) tell(set);
  };

  // Step 1.
  if (!updated.empty())
    everySet([&](TNodeSet* set) {
      if (set->IsDataChainProducer()) set->Notifier().BeforeNodeSetDataChange(updated, false);
    });

  // Step 2: deleted nodes.
  if (!deleted.empty()) {
    everySet([&](TNodeSet* set) { set->NodesDeleted(deleted, false); });
    for (size_t i = 0; i < deleted.size(); ++i) {
      TNode* node = FNodes->Get(deleted[i]);
      if (!node) continue;
      const TGUID parentID = i < deletedParents.size() ? deletedParents[i] : node->ParentID();
      if (parentID.IsEmpty()) {
        FRoots->DeleteNode(deleted[i]);
      } else if (TNode* parent = FNodes->Get(parentID)) {
        if (parent->ChildExists(deleted[i])) parent->DeleteChild(deleted[i]);
      }
      std::unique_ptr<TNode> freed = FNodes->Take(node);
      RemoveRemoteLock(deleted[i], "", "", true);
    }
  }

  // Step 3: updated nodes take the content of the packet.
  if (!updated.empty()) {
    if (params.Exists("UpdatedNodesData")) {
      TDataPacket packet;
      OXN::GetDataPacket(params, "UpdatedNodesData", packet);
      for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
        const TGUID nodeID = *id;
        if (TNode* node = GetNode(nodeID, false, true)) {
          packet.OpenNode(nodeID);
          node->RefreshContent(packet);
        }
      }
    }
    everySet([&](TNodeSet* set) { set->NodesUpdated(updated, false); });
  }

  // Step 4: moved nodes.
  if (!changed.empty()) {
    for (size_t i = 0; i < changed.size(); ++i) {
      const TGUID oldParent = i < oldParents.size() ? oldParents[i] : TGUID{};
      const TGUID newParent = i < newParents.size() ? newParents[i] : TGUID{};
      MoveNode(changed[i], oldParent, newParent);
    }
    everySet([&](TNodeSet* set) { set->NodesParentsChanged(changed, true, true); });
  }

  // Step 5: new nodes, loaded for the sets that want them.
  std::vector<TGUID> wanted;
  int levels = 0;
  for (size_t i = 0; i < added.size(); ++i) {
    if (FNodes->Get(added[i])) continue;
    const TGUID parentID = i < addedParents.size() ? addedParents[i] : TGUID{};
    if (parentID.IsEmpty()) {
      if (FRoots->GetIndex(added[i]) < 0) FRoots->AddNode(added[i]);
    } else if (TNode* parent = FNodes->Get(parentID)) {
      if (!parent->ChildExists(added[i])) parent->AddChild(added[i]);
    }
    bool want = false;
    everySet([&](TNodeSet* set) {
      int setLevels = 0;
      if (set->ShouldSynchronize(added[i], parentID, setLevels)) {
        want = true;
        // The largest level asked; -1 (every level) is larger than any count.
        if (levels != -1) levels = setLevels == -1 ? -1 : std::max(levels, setLevels);
      }
    });
    if (want) wanted.push_back(added[i]);
  }
  if (!wanted.empty()) {
    std::vector<TNode*> loaded;
    TGUIDCollection notFound;
    LoadNodes(wanted, levels, &loaded, &notFound);
    std::vector<TGUID> loadedIDs;
    for (TNode* node : loaded) loadedIDs.push_back(node->ID());
    if (!loadedIDs.empty()) everySet([&](TNodeSet* set) { set->NodesAdded(loadedIDs, false, true); });
  }
}

// ---- a notice that cannot be merged --------------------------------------------------------------------------------

void TBaseDBTree::MergeUpdateNotice(const OXNMessage& message) {
  try {
    NodesUpdated(message);
    return;
  } catch (const std::exception& e) {
    Warning("TBaseDBTree.NodesUpdated", std::string("nie scalono zawiadomienia serwera o zmianach (") + e.what() +
                                            "); jego węzły są wczytywane ponownie.");
  }
  try {
    RefreshNoticeNodes(message);
  } catch (const std::exception& e) {
    Warning("TBaseDBTree.NodesUpdated", std::string("nie wczytano ponownie węzłów zawiadomienia: ") + e.what());
  }
}

void TBaseDBTree::RefreshNoticeNodes(const OXNMessage& message) {
  TWriteGuard guard(*FLockFreeingCS);
  const OXNParams& params = message.Params();
  std::vector<TGUID> named;
  bool unreadable = false;
  for (const char* list : {"UpdatedNodes", "ChangedParent", "ChangedOldParent", "ChangedNewParent", "AddedNodesParents",
                           "DeletedNodes", "DeletedNodesParents"}) {
    try {
      const std::vector<TGUID> ids = ReadIDs(params, list);
      named.insert(named.end(), ids.begin(), ids.end());
    } catch (const std::exception&) {
      unreadable = true;  // the notice's nodes are not known: every cached node is refreshed below
    }
  }
  if (unreadable) {
    named.clear();
    TNodeEnum walk;
    for (TNode* node = FNodes->List().GetFirst(walk); node; node = FNodes->List().GetNext(walk))
      named.push_back(node->ID());
  }
  std::sort(named.begin(), named.end(), GuidLess());
  named.erase(std::unique(named.begin(), named.end()), named.end());

  std::vector<TGUID> unheld, held;
  for (const TGUID& id : named) {
    TNode* node = FNodes->Peek(id);
    if (!node || node->Modified() || node->Deleted() || !node->Loaded()) continue;
    (node->RefCount() == 0 && LocalLockHolder(id) == nullptr ? unheld : held).push_back(id);
  }
  if (!unheld.empty()) FreeNodes(unheld, true);
  if (held.empty()) return;

  // The backend sends no node it counts as held by this cache: the held ones are forgotten there first.
  XFreeNodes(held);
  OXNParams request;
  request.AddBoolean("IgnoreNodeNotFound", true);
  request.AddBoolean("SkipBLOBs", true);
  OXNMessage* reply = XLoadNodes(held, &request);
  if (!reply || reply->Code() != OXNReply::OK)
    throw OXNInternalErrorException("TBaseDBTree.LoadNodes: błąd ładowania danych.");
  const OXNParams& out = reply->Params();
  TDataPacket packet;
  OXN::GetDataPacket(out, "Nodes", packet);
  std::vector<TGUID> refreshed;
  for (const TGUID* id = packet.OpenFirstNode(); id; id = packet.OpenNextNode()) {
    const TGUID nodeID = *id;
    TNode* node = FNodes->Peek(nodeID);
    if (!node || !std::binary_search(held.begin(), held.end(), nodeID, GuidLess())) continue;
    packet.OpenNode(nodeID);
    node->RefreshContent(packet);
    node->LoadChildren(packet);  // a child added, moved or deleted meanwhile is in the stored list
    refreshed.push_back(nodeID);
  }
  std::vector<TGUID> gone;
  if (out.Exists("NotFoundNodes")) {
    TGUIDCollection notFound;
    out.GetGUIDCollection("NotFoundNodes", notFound);
    for (const TGUID& id : notFound.ToVector())
      if (std::binary_search(held.begin(), held.end(), id, GuidLess()) && FNodes->Peek(id)) gone.push_back(id);
  }
  const std::vector<TNodeSet*> all = NodeSetsNow();
  if (!gone.empty()) {
    // As the notice of their deletion would have done.
    for (TNodeSet* set : all)
      if (IsRegistered(set)) set->NodesDeleted(gone, false);
    for (const TGUID& id : gone) {
      TNode* node = FNodes->Get(id);
      if (!node) continue;
      UnlinkFromParent(node);
      std::unique_ptr<TNode> freed = FNodes->Take(node);
      RemoveRemoteLock(id, "", "", true);
    }
  }
  if (!refreshed.empty())
    for (TNodeSet* set : all)
      if (IsRegistered(set)) set->NodesUpdated(refreshed, false);
}

}  // namespace kv
