// TBaseStorageTree: the storage's operations as the protocol's messages. Each message-level operation
// decodes its parameter block, calls the typed operation (StorageTree.h) and builds the reply from its
// result or its EStorageError; nothing else of the storage touches parameter blocks or messages.
#include <exception>

#include "engine/DataPacket.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/MemBuffer.h"
#include "engine/OXNMessage.h"
#include "storage/StorageTree.h"

namespace kv {

namespace {

constexpr const char* kLoadSource = "TStorageTree.LoadNodes";
constexpr const char* kInternalError = "Internal server error.";

// The same bytes as a GUID collection in array mode would give, without building one first.
void AddIDs(OXNParams& params, std::string_view name, const std::vector<TGUID>& ids) {
  static_assert(sizeof(TGUID) == 16);
  params.AddData(name, ids.data(), ids.size() * sizeof(TGUID), ftGUIDCollection);
}

OXNMessagePtr ErrorReply(const EStorageError& e) {
  return TBaseStorageTree::CreateErrorReply(e.Code(), e.Source(), e.Text());
}

bool BooleanParam(const OXNParams& params, std::string_view name, bool absent = false) {
  return params.Exists(name) ? params.GetBoolean(name) : absent;
}

}  // namespace

OXNMessagePtr TBaseStorageTree::CreateErrorReply(uint8_t code, std::string_view source,
                                                 std::string_view description) {
  OXNMessagePtr reply;
  if (EngineStarted()) {
    try {
      TMessagesPool& pool = MessagesPool();
      reply = OXNMessagePtr(pool.Get("TBaseStorageTree.CreateErrorReply"), OXNMessageDeleter(&pool));
    } catch (const OXNException&) {
      // The engine stopped in between: a plain message serves.
    }
  }
  if (!reply) reply = OXNMessagePtr(new OXNMessage);
  reply->SetCode(code);
  reply->Params().AddAnsiString("ErrorSource", source);
  reply->Params().AddAnsiString("ErrorDescription", description);
  return reply;
}

namespace {

// Reply 0 "OK" with "Nodes" (compressed at the calling connection's level), "NodesCount", and the lists.
OXNMessagePtr LoadReply(TLoadResult& result, IStorageHost* host, bool giveTraversed) {
  OXNMessagePtr reply = TBaseStorageTree::CreateErrorReply(OXNReply::OK, kLoadSource, "OK");
  OXNParams& out = reply->Params();
  OXNCompressionLevel level = host != nullptr ? host->CompressionLevel() : crlNone;
  if (level == crlNone) {
    OXN::AddDataPacket(out, "Nodes", *result.Nodes);
  } else {
    OXN::AddCompressedDataPacket(out, "Nodes", *result.Nodes, level);
  }
  out.AddInteger("NodesCount", result.Nodes->NodesCount());
  if (!result.NotFound.empty()) AddIDs(out, "NotFoundNodes", result.NotFound);
  if (giveTraversed && !result.Traversed.empty()) AddIDs(out, "TraversedIDs", result.Traversed);
  if (result.HasNodeID) out.AddGUID("NodeID", result.NodeID);
  return reply;
}

}  // namespace

OXNMessagePtr TBaseStorageTree::LoadNodes(const std::vector<TGUID>& ids, const OXNParams& params,
                                          bool ignoreNodeNotFound) {
  try {
    TLoadOptions options;
    options.ChildrenLevels = params.Exists("ChildrenLevels") ? params.GetInteger("ChildrenLevels") : 0;
    options.IgnoreNodeNotFound = BooleanParam(params, "IgnoreNodeNotFound", ignoreNodeNotFound);
    options.GiveTraversedIDs = BooleanParam(params, "GiveTraversedIDs");
    // "SkipBLOBs" is accepted and has no effect: nodes go out with all their fields.
    TLoadResult result = ReadNodes(ids, options);
    return LoadReply(result, FServerTree, options.GiveTraversedIDs);
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  } catch (const std::exception&) {
    // A parameter of the wrong type, or a failure building the reply.
    return CreateErrorReply(OXNReply::InternalError, kLoadSource, kInternalError);
  }
}

OXNMessagePtr TBaseStorageTree::LoadRootNodes(const OXNParams& params) {
  std::vector<TGUID> roots;
  try {
    roots = RootNodes();
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  } catch (const std::exception& e) {
    // A damaged root-node list (a root that leads to no node, a bad chain) or a failed read: the internal
    // error with the damage's own text, which names the file and the page.
    return CreateErrorReply(OXNReply::InternalError, kLoadSource, e.what());
  }
  return LoadNodes(roots, params, true);
}

OXNMessagePtr TBaseStorageTree::LoadNodesByPath(const OXNParams& params) {
  try {
    TPathRequest request;
    request.Path = params.GetAnsiString("Path");
    request.LoadAllChildren = BooleanParam(params, "LoadAllChildren");
    if (params.Exists("FirstNodeID")) {
      if (!params.Exists("FirstNodePath")) {
        return CreateErrorReply(OXNReply::InternalError, kLoadSource, "Parameter \"FirstNodePath\" not found.");
      }
      request.HasFirstNode = true;
      request.FirstNodeID = params.GetGUID("FirstNodeID");
      request.FirstNodePath = params.GetAnsiString("FirstNodePath");
    }
    TLoadResult result = ReadNodesByPath(request);
    return LoadReply(result, FServerTree, false);
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  } catch (const std::exception&) {
    // A missing "Path" or a parameter of the wrong type.
    return CreateErrorReply(OXNReply::InternalError, kLoadSource, kInternalError);
  }
}

OXNMessagePtr TBaseStorageTree::LoadBlobField(const OXNParams& params) {
  static constexpr const char* kSource = "TStorageTree.LoadBlobField";
  try {
    std::vector<uint8_t> bytes = ReadBlobField(params.GetGUID("ID"), params.GetAnsiString("Name"));
    TMemBuffer data;
    if (!bytes.empty()) data.Write(bytes.data(), bytes.size());
    OXNMessagePtr reply = CreateErrorReply(OXNReply::OK, kSource, "OK");
    reply->Params().AddMemBuffer("Data", data);
    return reply;
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  } catch (const std::exception&) {
    // A missing "ID" or "Name", or a parameter of the wrong type.
    return CreateErrorReply(OXNReply::InternalError, kSource, kInternalError);
  }
}

OXNMessagePtr TBaseStorageTree::FreeNodes(const std::vector<TGUID>& ids) {
  static constexpr const char* kSource = "TStorageTree.FreeNodes";
  try {
    ForgetNodes(ids);
    return CreateErrorReply(OXNReply::OK, kSource, "OK");
  } catch (const std::exception&) {
    // Whatever the host raised: the operation's one error reply.
    return CreateErrorReply(OXNReply::FreeNodesFailed, kSource, "Wystąpił błąd.");
  }
}

OXNMessagePtr TBaseStorageTree::Lock(const std::vector<TVID>& vids) {
  TLockResult result;
  try {
    result = LockNodes(vids);
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  }
  return LockReply(result);
}

OXNMessagePtr TBaseStorageTree::LockReply(const TLockResult& result) {
  static constexpr const char* kSource = "TStorageTree.Lock";
  if (result.Granted()) return CreateErrorReply(OXNReply::OK, "Lock", "OK");
  OXNMessagePtr reply = CreateErrorReply(OXNReply::LockFailed, kSource, "Lock operation failed.");
  OXNParams& out = reply->Params();
  if (!result.Locked.empty()) AddIDs(out, "LockedNodes", result.Locked);
  if (!result.Unknown.empty()) AddIDs(out, "UnknownNodes", result.Unknown);
  if (!result.Changed.empty()) {
    TVIDCollection collection;
    for (const TVID& vid : result.Changed) collection.Add(vid);
    out.AddVIDCollection("ChangedNodes", collection);
  }
  if (result.HolderFound) {
    out.AddAnsiString("UserName", result.UserName);
    out.AddAnsiString("SystemName", result.SystemName);
  }
  return reply;
}

OXNMessagePtr TBaseStorageTree::UnLock(const std::vector<TGUID>& ids) {
  TUnlockResult result;
  try {
    result = UnlockNodes(ids);
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  }
  if (result.Unlocked()) return CreateErrorReply(OXNReply::OK, "UnLock", "OK");
  uint8_t code =
      result.LockedByOther.empty() && result.Unknown.empty() ? OXNReply::NotLocked : OXNReply::UnlockFailed;
  OXNMessagePtr reply = CreateErrorReply(code, "UnLock", "Unlock operation failed.");
  OXNParams& out = reply->Params();
  if (!result.LockedByOther.empty()) AddIDs(out, "LockedByOtherProcessNodes", result.LockedByOther);
  if (!result.NotLocked.empty()) AddIDs(out, "UnLockedNodes", result.NotLocked);
  if (!result.Unknown.empty()) AddIDs(out, "UnknownNodes", result.Unknown);
  return reply;
}

namespace {

constexpr const char* kApplySource = "TStorageTree.ApplyUpdates";

}  // namespace

OXNMessagePtr TBaseStorageTree::ApplyUpdates(const OXNParams& params) {
  TUpdateOptions options;
  TDataPacket packet;
  try {
    options.Unlock = BooleanParam(params, "Unlock");
    options.RecoveryMode = BooleanParam(params, "RecoveryMode");
    OXN::GetDataPacket(params, "DataPacket", packet);
  } catch (const std::exception&) {
    // A missing or damaged "DataPacket", or a parameter of the wrong type: nothing was written.
    return CreateErrorReply(OXNReply::UpdateFailed, kApplySource,
                            "Aktualizacja nie udała się, dane nie zostały zapisane");
  }
  return ApplyUpdates(packet, options);
}

OXNMessagePtr TBaseStorageTree::ApplyUpdates(TDataPacket& packet, const TUpdateOptions& options) {
  static constexpr const char* kSource = kApplySource;
  TUpdateResult result;
  try {
    result = ApplyUpdate(packet, options);
  } catch (const EStorageError& e) {
    return ErrorReply(e);
  } catch (const std::exception&) {
    // A damaged packet: nothing was written.
    return CreateErrorReply(OXNReply::UpdateFailed, kSource, "Aktualizacja nie udała się, dane nie zostały zapisane");
  }
  if (!result.Applied) {
    OXNMessagePtr reply = CreateErrorReply(OXNReply::UpdateFailed, kSource, "Aktualizacja nie udała się.");
    OXNParams& out = reply->Params();
    AddIDs(out, "NodesNotLocked", result.NodesNotLocked);
    AddIDs(out, "NodesLockedByAnotherProcess", result.NodesLockedByAnotherProcess);
    AddIDs(out, "ChildrenToDeleteLocked", result.ChildrenToDeleteLocked);
    AddIDs(out, "NodesToDeleteReferenced", result.NodesToDeleteReferenced);
    AddIDs(out, "ReferencingNodesNotDeleted", result.ReferencingNodesNotDeleted);
    return reply;
  }
  OXNMessagePtr reply = CreateErrorReply(OXNReply::OK, kSource, "Aktualizacja przeprowadzona.");
  OXNParams& out = reply->Params();
  AddIDs(out, "UpdatedNodes", result.Updated);
  AddIDs(out, "AddedNodes", result.Added);
  AddIDs(out, "DeletedNodes", result.Deleted);
  out.AddDateTime("UpdateDateTime", result.UpdateTime);
  return reply;
}

}  // namespace kv
