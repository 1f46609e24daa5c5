// TStorageTree: one open database in its page file (.oxn) with its redo log (.log): the node records, the
// GUID directory that finds them, the free-page and root-node lists, the children and referrer lists, the
// node locks, the saver and recovery. The in-process node cache (and a database server) call it through
// TBaseStorageTree, and it calls them back through IStorageHost. The byte layout of the page file is in
// docs/formats/page-file.md. Split by seam: StorageTree.cpp (files, pages, lists, save, recovery, saver,
// backup), StorageTreeDirectory.cpp, StorageTreeNodes.cpp (loading), StorageTreeLocks.cpp,
// StorageUpdate.cpp (the update object), StorageTreeUpdate.cpp (applying an update packet),
// StorageRequests.cpp (the operations as parameter blocks and replies).
//
// Design notes
// ============
// Invariants:
//  1. Page n lies at byte n * 256 (64-bit offsets). Page 0 is the boot page; pages 1-256 are the
//     directory roots; 257 and 258 are the first pages of the free-page and root-node lists for the life
//     of the file. Every page number in use is below FFirstFreePage, which only grows (a discarded update
//     takes its growth back with it).
//  2. The files on disk always hold the state after some complete save: the page file holds the state
//     of the last checkpoint, and the log the frames of the saves since (docs/formats/redo-log.md,
//     VXFiles.h invariants F1-F4). A save's pages are durable once its frame is: one sync of the log,
//     frame and (for the first frame of a generation) header together. A checkpoint writes the pages of
//     the generation to the page file with the generation's mark in the boot page (its salt and number
//     of frames, TCheckpointMark, FPageFileMark), syncs it, and only then commits the log (written
//     without a sync). A generation is never overwritten before its checkpoint: the first frame of the
//     next one goes where its first frame was, so the disk may hold the checkpointed generation's
//     header, pending, over a prefix of its frames. At open (Recover) a pending generation is replayed
//     unless the page file's mark names it with more frames than pass (PageFileHoldsGeneration: the page
//     file holds it whole, and every page the frames name is there); one the mark names with as many
//     frames or more, or one begun from the checkpoint the mark names (the base its header records), is
//     replayed (again). A log that is not this page file's (another database's identity, a generation
//     older than the mark, or one begun from a checkpoint the page file does not hold) is refused naming
//     both files, and so is a mark that fails its check value. A pending transaction of the earlier forms
//     is replayed. Everything the open can check (also the boot page, the lists and the length as the
//     replay leaves them, read through FLoggedPages) is checked before it writes; then the page file is
//     synced and the log committed before anything else is read. A new page file has a log of its own:
//     a pending or damaged log found beside it is set aside (OpenLog).
//     With the checkpoint bound at 0 a save writes one checked transaction instead (the earlier form:
//     images and header with their checksum, one sync; over a framed header, that header first becomes
//     the empty one under a sync of its own, VXFiles.h invariant 0), the page file, synced, and commits
//     it: a pending transaction is never overwritten, the next save replays it first.
//  3. Page reads look, in order, in the update in progress (FLog / FDirLog, only for the thread that runs
//     the update), then in FDirtyPages (committed, not yet logged), then in FLoggedPages (logged, not
//     yet in the page file), then in the clean pages and the file. So readers see every committed
//     update and never part of one. A record or list is read whole under one read hold
//     of FDirtyPagesCS, and a load reads all its nodes with their children lists under one hold of
//     FDirPagesCS and FDirtyPagesCS (CollectNode): no commit lands between its pages, nor between a
//     children list and the records of the children it names.
//  4. An update writes nothing but FLog / FDirLog until it commits; a failed update discards both, so
//     nothing of it reaches the file.
//  5. A page leaves FDirtyPages only when the log holds that very image durably (its frame synced), and
//     it then goes to FLoggedPages; the image the frame holds goes to FLoggedPages even where a newer
//     commit changed the page during the save (that newer image stays in FDirtyPages, for the next save):
//     the checkpoint writes what the log holds. A page leaves FLoggedPages only when the page file holds
//     the image, synced, with the log committed. The checkpoint runs inside a save once the generation's
//     frames, or the images FLoggedPages keeps, pass the bound (SetCheckpointBytes), before a backup, at
//     close and by Checkpoint; a failed one is retried by the next save. A save whose frame begins a
//     generation and passes the bound alone writes its images to the page file straight away (they are
//     the whole generation), its pages leaving FDirtyPages as in the checked save; should that fail,
//     they go to FLoggedPages. A failed save or checkpoint keeps every page where it was and sets
//     FSaveFailed; while it is set, updates are refused (never acknowledged and lost), the host is told,
//     and the saver retries every interval; the warnings channel hears of each distinct failure once
//     until a save succeeds. Close keeps a log it could not commit.
//  6. A directory leaf holds 12 entries; an all-zero entry is free (an entry made by the update in
//     progress keeps its ID while its page number is still 0). Index pages exist at levels 1-4 only;
//     level-5 leaves grow as NextPage chains. A node ID has at most one entry.
//  7. Lock order: FApplyUpdatesCS -> FLockCS -> FApplyTransactionCS -> FDirPagesCS -> FDirtyPagesCS
//     (-> a clean shard's lock, invariant 9), written on the members with KV_ACQUIRED_BEFORE.
//     Saves, checkpoints, backups and recovery take FSaveCS, then (a save or checkpoint) FDirtyPagesCS;
//     the file itself has no lock readers wait on. So backup and save never wait on each other in
//     opposite order, and a reader never waits for an fdatasync. The members each lock guards carry KV_GUARDED_BY, checked by clang's
//     -Wthread-safety; the update's own state is guarded by the TStorageUpdate object instead (below).
//  8. One process owns a page file: the open takes the ownership lock (IStorageIO) and refuses a second
//     opener, in this process or another.
//  9. The clean pages (FCleanShards) hold directory, list and boot pages exactly as the page file holds
//     them, and node record pages too while a shard is less than half full (kCleanRecordsBound), so that the
//     directory pages keep their room; they are consulted after FDirtyPages and FLoggedPages (which
//     win), so that the pages every insert walks, and the records an update reads before it rewrites
//     them, are not read from the file again. The set is split by page number into kCleanShards shards, each with its own lock, page
//     table and generation: every load reads several directory and record pages, and one lock over the
//     whole set made concurrent loads queue for it (under 50 clients of the server, three of four waits
//     of its threads on a lock were on that one). ReplayLog stores each image it writes (or drops the
//     entry of a page whose new type is not kept) and bumps every shard's generation before it writes; a
//     reader adds the page it read from the file only if no replay began since it missed (its shard's
//     generation is unchanged), so an image read before a replay never lands after it. A failed replay
//     drops the whole set. A shard's lock is taken last, with nothing taken under it, and one shard's at
//     a time.
// 10. The saver counts 100 ms ticks since its last save and saves once the interval (1000 ms) has passed,
//     never while a backup runs; when an update is in progress then, it waits for that update to end and
//     saves right after it (alongside the next update), so that a stream of updates without pauses cannot
//     put the save off for good.
// 11. FRecordPages keeps the first record page of IDs the committed directory has led to, so that a
//     look-up (FindRecordPage) probes it before walking the directory. A record's first page never
//     changes while its node exists (a rewrite reuses the chain's first page), so an entry holds until
//     the node is deleted: the commit that removes directory entries forgets their IDs under the
//     exclusive hold of FDirPagesCS. Readers fill it under the shared hold, so no commit falls between
//     their walk and their entry. The updating thread reads and fills it only while its update has not
//     written a directory page (FDirLog empty), when its view of the directory is the committed one.
//     Beside a page it keeps the record's version once a lock has read and checked the whole record
//     there, so the next lock checks the version without reading the record. A lock of one node outside
//     an update reads a kept version without the holds: one entry is read whole under its shard's lock,
//     so it is the version some commit left, and a commit may land after it as after the holds' end. Every record an update
//     writes (TStorageUpdate::WriteRecordOver) is told to it at the commit, under the same exclusive hold:
//     a kept entry with that first page takes the written version when the record passes the checks of
//     a read, and keeps none otherwise.
//
// The working sets of pages (FLog, FDirLog, FDirtyPages, FLoggedPages, the clean shards) are
// TStoragePageTables: one array of pages with an open-addressed index. The indexed TPageSet (256 buckets, VXPages.h) was measured for them
// in bench/storage_bench (BM_PageIndex_*): its look-ups scan a bucket, so a second's worth of unsaved pages
// (400,000) holds about 1,600 entries a bucket; storing and finding them took 2.6 times as long (328 ms
// against 127 ms), and one update's 4,000 pages 1.4 times as long.
//
// States of the database and the function that makes each transition:
//
//     (closed) --TStorageTree()--> opening --[new file] CreateNewFile / [else] Recover--> opening
//                    --StartSaver--> idle
//                    (Recover checks the files first, replays the pending generation unless the page
//                    file holds it, refuses a log that is not the page file's, and raises the log's salts
//                    past the page file's mark; a refused open writes nothing: AbandonOpen)
//     idle --BeginUpdate (returns the TStorageUpdate)--> updating
//     updating --TStorageUpdate::Commit--> idle                  (pages now in FDirtyPages)
//     updating --TStorageUpdate::Discard, or its destructor without Commit--> idle
//                                                                 (FLog / FDirLog dropped, lists reread)
//     While updating, ApplyUpdate runs the update's steps in order: CheckLocks, WriteChangedNodes,
//     WriteNewNodes, LinkNewNodes, CheckDeletions, UnlinkAndFreeDeleted, then Commit; a refusal or an
//     error in any of them leaves the update to its destructor.
//     idle --Save--> saving --[frame appended and synced: pages FDirtyPages -> FLoggedPages]--> idle
//                    saving --[the generation's frames pass the bound]--> checkpointing
//                    saving --[the first frame of a generation passes the bound alone: its images
//                              and the generation's mark written to the page file, synced, log
//                              committed]--> idle
//                    saving --[bound 0, no generation open: checked transaction written, page file
//                              synced, log committed]--> idle
//                    saving --[I/O error]--> idle with FSaveFailed (pages kept where they were; Save
//                              retries)
//     idle --Checkpoint, CreateBackup, ~TStorageTree--> checkpointing
//     checkpointing --[FLoggedPages and the generation's mark written to the page file, synced, log
//                     committed: FLoggedPages emptied]--> idle
//     checkpointing --[I/O error]--> idle with FSaveFailed (FLoggedPages kept, generation still open;
//                     the next save checkpoints again)
//     idle --~TStorageTree--> closing: StopSaver, Save, Checkpoint, close, delete the log unless a
//                    transaction or a generation is still pending in it --> (closed)
//     (a crash anywhere) --> the next open finds the log pending or not, by invariant 2.
//
// Thread safety: every public operation of TStorageTree is thread-safe; a TStorageUpdate belongs to the
// thread that began it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/DateUtils.h"
#include "core/Guid.h"
#include "core/ThreadSafety.h"
#include "core/Warnings.h"
#include "engine/MRSWLock.h"
#include "engine/OXNExcept.h"
#include "storage/StoragePageTable.h"
#include "storage/StorageRecordPages.h"

namespace kv {

// Named here only; the message-level operations of TBaseStorageTree take and give them (engine/OXNParams.h,
// engine/OXNMessage.h, engine/DataPacket.h).
class OXNParams;
class OXNMessage;
struct OXNMessageDeleter;
using OXNMessagePtr = std::unique_ptr<OXNMessage, OXNMessageDeleter>;
class TDataPacket;
enum OXNCompressionLevel : uint8_t;
class IStorageIO;
class TLogFile;
class TStorageFile;

// What an update did, for the server's broadcast.
struct TStorageUpdateEvent {
  uint32_t ConnectionID = 0;
  std::vector<TVID> UpdatedVIDs;        // changed nodes with their new versions
  std::vector<TGUID> ChangedParent, ChangedOldParent, ChangedNewParent;
  std::vector<TGUID> DeletedNodes, DeletedNodesParents;
  std::vector<TGUID> AddedNodes, AddedNodesParents;
  std::vector<TGUID> UnlockedNodes;     // with "Unlock": the changed nodes whose locks went
};

// What the storage needs from the server and the node cache; every call comes from the thread of the
// calling connection (or the saver, for SaveStateChanged). The defaults serve an in-process database with
// no cache attached. Tests use a fake.
class IStorageHost {
 public:
  virtual ~IStorageHost() = default;
  // The calling connection (0 for in-process callers).
  virtual uint32_t CurrentConnectionID() { return 0; }
  // The user and system name of a connection (empty without a connection).
  virtual void ConnectionNames(uint32_t /*connectionID*/, std::string& userName, std::string& systemName) {
    userName.clear();
    systemName.clear();
  }
  // The calling connection's loaded-node list (or, in-process, the node cache): whether it holds ID, and
  // recording / forgetting what it holds.
  virtual bool IsNodeHeld(const TGUID& /*id*/) { return false; }
  virtual void NodeLoaded(const TGUID& /*id*/, uint32_t /*version*/) {}
  virtual void NodesForgotten(const std::vector<TGUID>& /*ids*/) {}
  // The calling connection's compression level for "Nodes" packets (crlNone, 0: plain).
  virtual OXNCompressionLevel CompressionLevel() { return OXNCompressionLevel(0); }
  // Whether a connection keeps track of the BLOBs it loaded (its loaded-BLOB list is in use), and whether
  // it has loaded the BLOB field Name of node ID. Update events carry a tracking connection only the
  // BLOBs it has.
  virtual bool UsesLoadedBlobs(uint32_t /*connectionID*/) { return false; }
  virtual bool IsBlobLoaded(uint32_t /*connectionID*/, const TGUID& /*id*/, std::string_view /*name*/) {
    return false;
  }
  // A save failed (Message) or, after a failure, succeeded again (empty Message).
  virtual void SaveStateChanged(const std::string& /*message*/) {}
  // The file is damaged in a way the storage works around rather than fail the operation (a free-page
  // list entry naming a page in use: the entry is dropped and the page left alone). Message names the
  // file and the page. Called on the thread of the update that found it.
  virtual void DamageFound(const std::string& /*message*/) {}
  // Pushed events: new locks with their descriptions and removed locks; an applied update.
  virtual void BroadcastLocks(const std::vector<TGUID>& /*locked*/, const std::vector<std::string>& /*descs*/,
                              const std::vector<TGUID>& /*unlocked*/) {}
  virtual void BroadcastUpdate(const TStorageUpdateEvent& /*event*/) {}
};

enum class TLockType : uint8_t { ltNone, ltExclusive, ltShared, ltExclusiveShared };

struct TLock {
  TGUID ID;
  TLockType LockType = TLockType::ltNone;
  uint32_t ConnectionID = 0;
  std::string Desc;  // the holder's system name, ":" and user name
};

// The header of a stored node record copied out of its unaligned bytes (OXNNodeHeader, DataPacket.h, is
// only ever read in place).
struct TStoredNodeHeader {
  uint16_t NodeHeaderVersion = 0;
  uint32_t DataLen = 0;
  TGUID ID;
  TGUID Parent;
  uint16_t FieldsOffset = 0;
  uint32_t FieldsCount = 0;
  uint32_t ReferencingNodesPage = 0;
  uint32_t ChildrenPage = 0;
  int32_t ClassID = 0;
  double DateTimeCreated = 0;
  double DateTimeLastModified = 0;
  uint32_t Version = 0;
  uint8_t VersionAware = 0;
  uint8_t Deleted = 0;

  // REQUIRES: Record holds at least kNodeHeaderSize bytes.
  static TStoredNodeHeader Read(const uint8_t* record);
  void Write(uint8_t* record) const;
};

// The directory entry of a node ID.
struct TDirEntry {
  TGUID ID;
  uint32_t PageNumber = 0;  // first page of the record, 0 when not found
  uint32_t LeafPage = 0;
  int32_t EntryIndex = -1;
};

// ---- The storage's own operations, typed ----------------------------------------------------------------

// A failed operation: the reply code it answers with (OXNReply, engine/OXNMessage.h), the source and the
// text ("ErrorSource", "ErrorDescription").
class EStorageError : public OXNException {
 public:
  EStorageError(uint8_t code, std::string source, std::string text)
      : OXNException(std::move(text)), FCode(code), FSource(std::move(source)) {}
  uint8_t Code() const { return FCode; }
  const std::string& Source() const { return FSource; }
  const std::string& Text() const { return MessageHeader(); }

 private:
  uint8_t FCode;
  std::string FSource;
};

struct TLoadOptions {
  int32_t ChildrenLevels = 0;  // also load the children to this depth; negative: all levels
  bool IgnoreNodeNotFound = false;
  bool GiveTraversedIDs = false;
};

// A "/"-separated path of keys; without FirstNodeID the first key is a root node's.
struct TPathRequest {
  std::string Path;
  bool LoadAllChildren = false;
  bool HasFirstNode = false;
  TGUID FirstNodeID;
  std::string FirstNodePath;  // the key path of FirstNodeID, keys joined by "/"
};

// Loaded nodes: a node packet (engine/DataPacket.h) with each node's record and children list.
struct TLoadResult {
  TLoadResult();
  TLoadResult(TLoadResult&&) noexcept;
  TLoadResult& operator=(TLoadResult&&) noexcept;
  ~TLoadResult();

  std::unique_ptr<TDataPacket> Nodes;
  std::vector<TGUID> NotFound;   // with IgnoreNodeNotFound
  std::vector<TGUID> Traversed;  // with GiveTraversedIDs: every ID visited
  bool HasNodeID = false;        // a path load: the node the path ends at
  TGUID NodeID;
};

// A refused lock names the nodes that stood in the way; nothing is recorded then.
struct TLockResult {
  std::vector<TGUID> Locked;   // held by another connection
  std::vector<TGUID> Unknown;  // not in the database
  std::vector<TVID> Changed;   // version-aware nodes asked for with another version
  bool HolderFound = false;    // the names of the first other holder found
  std::string UserName, SystemName;
  std::vector<std::string> Descs;  // granted: the description of each lock, in request order
  bool Granted() const { return Locked.empty() && Unknown.empty() && Changed.empty(); }
};

// The caller's own locks among the IDs are removed even when others are listed.
struct TUnlockResult {
  std::vector<TGUID> LockedByOther, NotLocked, Unknown;
  bool Unlocked() const { return LockedByOther.empty() && NotLocked.empty() && Unknown.empty(); }
};

struct TUpdateOptions {
  bool Unlock = false;        // drop the caller's locks of the changed nodes
  bool RecoveryMode = false;  // a reference to a missing node is skipped
};

// An applied update, or one refused by its checks with the five lists (every other failure raises
// EStorageError).
struct TUpdateResult {
  bool Applied = false;
  std::vector<TGUID> NodesNotLocked, NodesLockedByAnotherProcess, ChildrenToDeleteLocked, NodesToDeleteReferenced,
      ReferencingNodesNotDeleted;
  std::vector<TGUID> Updated, Added, Deleted;  // Deleted: descendants included
  TDateTime UpdateTime = 0;
};

// ---- TBaseStorageTree: the operations as messages -------------------------------------------------------

// The operations every storage of an open database answers, with the database's name and path and the
// in-process host (the node cache of this process, or the server's connection side). It is the adapter
// between the protocol and the storage: the message-level operations decode their parameter blocks, call
// the typed operations that TStorageTree implements, and build the replies, OXNMessages from the engine's
// message pool (StorageRequests.cpp). The server and the node cache hold a storage by this base where they
// need no more.
// Thread safety: as the implementation's (TStorageTree: every operation thread-safe).
class TBaseStorageTree {
 public:
  virtual ~TBaseStorageTree() = default;
  TBaseStorageTree(const TBaseStorageTree&) = delete;
  TBaseStorageTree& operator=(const TBaseStorageTree&) = delete;

  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& DatabasePath() const { return FDatabasePath; }
  IStorageHost* ServerTree() const { return FServerTree; }

  // A reply from the engine's message pool (a plain message when the engine is not started) with Code and
  // the zero-terminated 8-bit texts "ErrorSource" and "ErrorDescription". Success replies use code 0.
  static OXNMessagePtr CreateErrorReply(uint8_t code, std::string_view source, std::string_view description);

  // ---- Message-level operations (replies: code 0 and results, or an error code with "ErrorSource" and
  // "ErrorDescription"; see docs/formats/page-file.md for the codes). Thread-safe. --------------------------
  // Params: "ChildrenLevels", "IgnoreNodeNotFound", "GiveTraversedIDs", "SkipBLOBs" (all optional).
  OXNMessagePtr LoadNodes(const std::vector<TGUID>& ids, const OXNParams& params, bool ignoreNodeNotFound);
  OXNMessagePtr LoadRootNodes(const OXNParams& params);
  // Params: "Path", "LoadAllChildren", "FirstNodeID" with "FirstNodePath".
  OXNMessagePtr LoadNodesByPath(const OXNParams& params);
  // Params: "ID", "Name".
  OXNMessagePtr LoadBlobField(const OXNParams& params);
  OXNMessagePtr FreeNodes(const std::vector<TGUID>& ids);
  OXNMessagePtr Lock(const std::vector<TVID>& vids);
  // Lock's reply to the result of LockNodes (an in-process caller that locked through the typed operation).
  static OXNMessagePtr LockReply(const TLockResult& result);
  OXNMessagePtr UnLock(const std::vector<TGUID>& ids);
  // Params: "DataPacket", "Unlock", "RecoveryMode" (optional).
  OXNMessagePtr ApplyUpdates(const OXNParams& params);
  // The same for a caller in this process that holds the update packet itself (the node cache of a local
  // database): the same reply, without the packet copied into parameters and out of them again.
  OXNMessagePtr ApplyUpdates(TDataPacket& packet, const TUpdateOptions& options);

  // ---- Typed operations ---------------------------------------------------------------------------------
  // Raise EStorageError with the reply code, source and text of the failure.
  virtual TLoadResult ReadNodes(const std::vector<TGUID>& ids, const TLoadOptions& options) = 0;
  virtual std::vector<TGUID> RootNodes() = 0;
  virtual TLoadResult ReadNodesByPath(const TPathRequest& request) = 0;
  // The stored bytes of BLOB field Name of node ID.
  virtual std::vector<uint8_t> ReadBlobField(const TGUID& id, const std::string& name) = 0;
  // The calling connection forgets that it holds these nodes.
  virtual void ForgetNodes(const std::vector<TGUID>& ids) = 0;
  virtual TLockResult LockNodes(const std::vector<TVID>& vids) = 0;
  virtual TUnlockResult UnlockNodes(const std::vector<TGUID>& ids) = 0;
  virtual TUpdateResult ApplyUpdate(TDataPacket& packet, const TUpdateOptions& options) = 0;

  virtual bool AddLock(const TGUID& id, const std::string& desc, TLockType lockType) = 0;
  virtual bool RemoveLock(const TGUID& id) = 0;
  virtual bool SetNodeLock(const TGUID& id, const std::string& desc, TLockType lockType) = 0;
  // The lock of ID (LockType ltNone when none).
  virtual TLock FindLock(const TGUID& id) = 0;
  virtual bool Exists(const TGUID& id) = 0;
  // Whether a lock exists for ID (the two names are one operation).
  bool GetLocked(const TGUID& id) { return FindLock(id).LockType != TLockType::ltNone; }
  bool IsLocked(const TGUID& id) { return GetLocked(id); }

 protected:
  TBaseStorageTree(std::string databaseName, std::string databasePath, IStorageHost* serverTree)
      : FDatabaseName(std::move(databaseName)), FDatabasePath(std::move(databasePath)), FServerTree(serverTree) {}

  std::string FDatabaseName;
  std::string FDatabasePath;
  IStorageHost* FServerTree;  // nullptr: an in-process database with no host attached
};

class TStorageUpdate;

class TStorageTree : public TBaseStorageTree {
 public:
  // Opens or creates the page file of DatabasePath (extension replaced by ".oxn") and its log; replays a
  // pending log. Failure raises OXNException "TStorageTree.Create: database open error." (a file held
  // by another process raises its own text, above).
  // IO: the file system (nullptr: the real one); tests pass a TFaultStorageIO.
  TStorageTree(std::string databaseName, const std::string& databasePath, IStorageHost* host = nullptr,
               IStorageIO* io = nullptr);
  // Saves once more and closes.
  ~TStorageTree() override;

  const std::string& NodesFileName() const { return FNodesFileName; }
  bool GetNewDatabase() const { return FCreated; }
  uint32_t FirstFreePage() const { return FFirstFreePage.load(); }

  // ---- Typed operations (TBaseStorageTree). Thread-safe. ------------------------------------------------
  // Errors: 101 "Node(s) not found." (unless missing nodes are ignored), 112 "Internal server error.";
  // source "TStorageTree.LoadNodes". On an error the nodes this call recorded as held are forgotten again.
  TLoadResult ReadNodes(const std::vector<TGUID>& ids, const TLoadOptions& options) override;
  // Errors: 101 "Węzeł nie odnaleziony.", 112 "Internal server error.", 112 "Parameter \"FirstNodePath\" not
  // found." (a FirstNodeID without FirstNodePath; the adapter raises it).
  TLoadResult ReadNodesByPath(const TPathRequest& request) override;
  // Errors: 101 "Węzeł nie odnaleziony.", 118 "Pole nie istnieje.", 119 "Pole nie jest polem BLOB.", 112.
  std::vector<uint8_t> ReadBlobField(const TGUID& id, const std::string& name) override;
  void ForgetNodes(const std::vector<TGUID>& ids) override;
  TLockResult LockNodes(const std::vector<TVID>& vids) override;
  TUnlockResult UnlockNodes(const std::vector<TGUID>& ids) override;
  // Errors: 110 "Aktualizacja nie udała się, dane nie zostały zapisane" (a damaged packet, a missing parent
  // of a new node, any other failure before the commit), 110 "Aktualizacja nie udała się." (the commit).
  TUpdateResult ApplyUpdate(TDataPacket& packet, const TUpdateOptions& options) override;

  // ---- Locks ------------------------------------------------------------------------------------------
  bool AddLock(const TGUID& id, const std::string& desc, TLockType lockType) override;
  bool RemoveLock(const TGUID& id) override;
  bool SetNodeLock(const TGUID& id, const std::string& desc, TLockType lockType) override;
  TLock FindLock(const TGUID& id) override;
  void GetLocks(std::vector<TGUID>& ids, std::vector<std::string>& descs);
  // The bytes the lock table holds: its places, its index and the descriptions' buffers.
  size_t LockTableBytes();
  void RemoveConnectionLocks();

  // ---- Nodes ------------------------------------------------------------------------------------------
  // Appends the stored node to the packet of an update event for ConnectionID (without: the calling
  // connection), its page numbers zeroed: the whole record, or, when the connection tracks its loaded
  // BLOBs (IStorageHost::UsesLoadedBlobs), header, key and fields with the BLOB fields it has loaded only.
  // OXNNodeNotFoundException when the node does not exist.
  void AddUpdateEventNode(const TGUID& id, TDataPacket& packet);
  void AddUpdateEventNode(const TGUID& id, TDataPacket& packet, uint32_t connectionID);
  // Bytes held in memory: the storage itself with its kept record pages (TRecordPages, a fixed room), its
  // page cache (GetCacheSize), the log's image, the pages of the update in progress, the unsaved pages,
  // the pages only the log holds (FLoggedPages) and the lock table (28 bytes a lock).
  uint64_t GetMemoryUsed();
  // Bytes held by the page file's cache: the directory, list and boot pages kept as the file holds them
  // (invariant 9); the file's other pages are cached by the OS.
  uint64_t GetCacheSize();
  // The stored record of ID (header, key, fields). OXNNodeNotFoundException "TStorageTree.LoadNode: węzeł
  // nie odnaleziony." when absent or of a newer header version; a record whose lengths disagree raises
  // the damage error naming the page. FirstPage receives the record's first page.
  std::vector<uint8_t> ReadNodeRecord(const TGUID& id, uint32_t* firstPage = nullptr);
  // The same for a caller that holds the directory and the dirty set for reading (a load that reads the
  // record and its children under one pair of locks).
  std::vector<uint8_t> ReadNodeRecordHeld(const TGUID& id, uint32_t* firstPage = nullptr)
      KV_REQUIRES_SHARED(FDirPagesCS, FDirtyPagesCS);
  // The header of ID's record, read from its first page only (the rest of the chain is not checked).
  // Raises as ReadNodeRecord.
  TStoredNodeHeader ReadNodeHeader(const TGUID& id);
  // The header of ID's record with the whole chain checked as ReadNodeRecordHeld checks it (the same
  // exceptions, in the same order), walked page by page without copying the record out: the lock's
  // version check.
  TStoredNodeHeader ReadCheckedNodeHeaderHeld(const TGUID& id, uint32_t* firstPage = nullptr)
      KV_REQUIRES_SHARED(FDirPagesCS, FDirtyPagesCS);
  // The IDs of a GUID list (children, referrers); empty for page 0.
  std::vector<TGUID> ReadGUIDList(uint32_t firstPage);
  std::vector<TGUID> ReadGUIDListHeld(uint32_t firstPage) KV_REQUIRES_SHARED(FDirtyPagesCS);

  // ---- Directory ---------------------------------------------------------------------------------------
  bool Exists(const TGUID& id) override;
  TDirEntry GetNodeDirEntry(const TGUID& id);

  // ---- The update ---------------------------------------------------------------------------------------
  // Begins an update on the calling thread and returns it (TStorageUpdate, below): the one update of the
  // database until it is committed or discarded; other threads' updates wait. Reloads the free-page and
  // root-node lists. Refuses with OXNException "TStorageTree.BeginUpdate: zapis bazy danych nie powiódł
  // się, zmiany są wstrzymane." while a save is failing (invariant 5).
  TStorageUpdate BeginUpdate() KV_NO_THREAD_SAFETY_ANALYSIS;  // FApplyUpdatesCS stays held by the update

  // ---- Reading ----------------------------------------------------------------------------------------
  // The concatenated data of the chain starting at FirstPage. Every page must lie below FFirstFreePage,
  // carry its own number and the expected type, and the chain must not loop; else OXNException naming
  // the file and the page.
  std::vector<uint8_t> ReadChain(uint32_t firstPage, uint16_t pageType);
  std::vector<uint8_t> ReadChainHeld(uint32_t firstPage, uint16_t pageType) KV_REQUIRES_SHARED(FDirtyPagesCS);
  // The root-node list. A root that leads to no node is damage (OXNException naming the file and page 258).
  std::vector<TGUID> RootNodes() override;
  std::vector<uint32_t> DeletedPages();

  // ---- Saving -----------------------------------------------------------------------------------------
  // Makes the committed pages durable: one frame appended to the log and synced (invariant 2), then a
  // checkpoint when the generation's frames have passed the bound or a checkpoint failed before. With the
  // bound at 0 and no generation open: log (pending), page file (synced), log committed. On failure the
  // pages stay where they were, FSaveFailed is set and the error is reported to the host and raised.
  void Save();
  bool SaveFailed() const { return FSaveFailed.load(); }
  // Writes the pages the log holds (FLoggedPages) to the page file, syncs it and commits the log; nothing
  // when no generation is open. Fails as Save does (FSaveFailed set, the host told, the error raised),
  // keeping the pages for the next save's checkpoint.
  void Checkpoint();
  // The bytes of frames a generation gathers, or of page images it keeps in memory, before a save
  // checkpoints it (default 16 MiB); 0: every
  // save writes the page file (the checked transaction of invariant 2).
  void SetCheckpointBytes(uint64_t bytes) { FCheckpointBytes = bytes; }
  // Checkpoints, then writes the page file as the last save left it (committed but unsaved pages are not
  // in it) through a zlib stream at the fastest level into FileName. Runs under FSaveCS: no save changes
  // the file meanwhile. A failed checkpoint fails the backup.
  void CreateBackup(const std::string& fileName);
  // Committed pages not yet in the log; pages in the log not yet in the page file.
  size_t DirtyPagesCount();
  size_t LoggedPagesCount();
  // The save interval of the saver thread (ms; counted in ticks of 100 ms, so it is rounded up to whole
  // ticks); 0 stops it. Tests shorten or stop it.
  void SetSaveInterval(uint32_t ms);

 private:
  friend class TStorageUpdate;
  using TPageMap = TStoragePageTable;

  // The log beside the page file; for a page file this open creates, a log left pending or damaged there
  // is set aside first (SetStrayLogAside: renamed to "<log>.<n>", the first n free, and a warning).
  void OpenLog() KV_REQUIRES(FSaveCS);
  void SetStrayLogAside();
  // A failed open removes the log it created and the page file it began.
  void AbandonOpen();
  // The new page file with its mark (the database's new identity); the log's salts raised past any left.
  void CreateNewFile() KV_REQUIRES(FSaveCS);
  void ReadBootPage();
  // At the open: the file, as the recovery's replay leaves it, holds every page the boot page counts (the
  // damage text naming the file and both lengths when it does not).
  void CheckFileLength();
  // Opens an existing page file (invariant 2): checks the page file's mark, whether a pending log belongs
  // beside it (PageFileHoldsGeneration), the log's pages (within the file plus the pages the log adds, the
  // fixed pages keeping their kinds, no page twice) and the boot page, lists and length as the replay
  // leaves them; only then replays the log (or commits it). A refusal raises EStorageCorrupt naming the
  // file, the log or both, and nothing is written.
  void Recover() KV_REQUIRES(FSaveCS);
  // Offsets (when given): the log's offset of each image, for the damage text; else DataOffset + its place.
  void CheckLogImages(const uint8_t* data, size_t len, uint32_t dataOffset, const uint64_t* offsets = nullptr) const;
  // Writes the log's pages into the page file, syncs it and marks the log committed. Mark (when given):
  // the generation whose pages these are, written into the boot page with them (invariant 2); without,
  // a boot page among the pages keeps the mark the page file holds.
  void ReplayLog(const uint8_t* data, size_t len, const TCheckpointMark* mark = nullptr) KV_REQUIRES(FSaveCS);
  // The mark of the open generation: its salt and its frames so far.
  TCheckpointMark GenerationMark() const KV_REQUIRES(FSaveCS);
  void StartSaver();
  void StopSaver();
  void SaverLoop();
  // Ends the update in progress (FApplyUpdatesCS given back) and wakes a saver waiting for it. Out of the
  // analysis with BeginUpdate: the update object holds the lock between them, across BeginUpdate's return.
  void UpdateEnded() KV_NO_THREAD_SAFETY_ANALYSIS;
  void SaveLocked() KV_REQUIRES(FSaveCS);
  // The checkpoint of invariant 5 (nothing when no generation is open), and the same with a failure
  // reported as a failed save's is.
  void CheckpointLocked() KV_REQUIRES(FSaveCS);
  void CheckpointOrFail() KV_REQUIRES(FSaveCS);
  // Reports a failed save or checkpoint (invariant 5).
  void SaveFailedWith(const std::exception& e);
  // Recover's part for a framed log: every frame's pages checked and the latest image of each put into
  // FLoggedPages for the replay; or, when the page file Held the generation, every page the frames name
  // found in it below HeldFirstFree (EStorageCorrupt naming both files when one is not).
  void LoadFrames(uint64_t pageLimitBase, bool held, uint32_t heldFirstFree) KV_REQUIRES(FSaveCS);
  // Whether the page file holds the pending generation already (invariant 2): its mark names it with
  // more frames than pass in the log, which the next generation's first frame has overwritten. Raises
  // EStorageCorrupt naming both files when the log is not this page file's: of another database, of a
  // generation older than the page file's, or of one begun from a checkpoint the page file does not hold.
  bool PageFileHoldsGeneration() const KV_REQUIRES(FSaveCS);
  // The beginning of a refusal's text, naming both files; the refusal itself (EStorageCorrupt), Why after it.
  std::string FilesText() const;
  [[noreturn]] void RefuseLog(const std::string& why) const;
  // Writes FLoggedPages through the replay (ReplayLog) and empties it: the checkpoint's and the
  // recovery's writing of the log's pages.
  void WriteLoggedPages(const TCheckpointMark* mark) KV_REQUIRES(FSaveCS);

  // Invariant 3. A walk over several pages holds FDirtyPagesCS once rather than once a page.
  void ReadPage(uint32_t pageNumber, TStoragePage& page) KV_REQUIRES_SHARED(FDirtyPagesCS);
  // Starts fetching page PageNumber's image from where ReadPage will find it (the unsaved or logged pages,
  // or its clean shard) into the processor's caches, without reading it: a loop over many records calls it for
  // a record some steps ahead of the one it reads. The images of a clean shard lie in the order they were
  // stored, not in the order of the records, so without it each read waits for memory on its own. With
  // PlacesOnly, the places of the tables' indexes where the look-ups begin (a step further ahead).
  void PrefetchPage(uint32_t pageNumber, bool placesOnly) KV_REQUIRES_SHARED(FDirtyPagesCS);
  // Invariant 9: whether a page of Type is kept in a clean shard that holds Size pages; emptying them all.
  static bool KeepsClean(uint16_t type, size_t size);
  // Copies the clean images of pages First to End - 1 to Out, one after another; false (Out then holds
  // some of them) unless the clean pages hold every one. The replay's gaps between runs of images.
  bool CopyCleanPages(uint32_t first, uint32_t end, uint8_t* out);
  // A replay writes two runs of images in one write when at most this many pages lie between them (a 4 KiB
  // block of the file), in writes of at most about kReplayWriteBytes.
  static constexpr uint32_t kReplayGapPages = 16;
  static constexpr size_t kReplayWriteBytes = 1 << 20;
  void DropCleanPages();
  // A checked page of the update's view: in range, its own number, one of the expected types. The first
  // takes FDirtyPagesCS for the read.
  void ReadCheckedPage(uint32_t pageNumber, TStoragePage& page, uint16_t type1, uint16_t type2 = 0);
  void ReadCheckedPageHeld(uint32_t pageNumber, TStoragePage& page, uint16_t type1, uint16_t type2 = 0)
      KV_REQUIRES_SHARED(FDirtyPagesCS);
  // The most pages a chain without a loop can visit: those in the file and in the working sets (the
  // update's too, on its thread), never more than the boot page claims. Every walk of a page chain is
  // bounded by it, so a looped chain is refused even where a damaged boot page claims billions of pages.
  uint64_t ChainBoundHeld() KV_REQUIRES_SHARED(FDirtyPagesCS);
  uint64_t ChainBound();
  // Raises EStorageCorrupt (an OXNException) with DamageText, naming the file and the page's offset, so
  // that an update can tell damage from other failures and report it to the host.
  [[noreturn]] void Damaged(uint32_t pageNumber, const std::string& what) const;
  std::string DamageText(uint32_t pageNumber, const std::string& what) const;
  // What uses page N, as the update sees it, when that can be told from the page itself ("" when it looks
  // free): a boot, directory or free-list page (never freed), or the first page of a node's record. A
  // page of a GUID list or a later page of a record cannot be told from a freed one without walking the
  // whole file.
  std::string PageInUse(uint32_t pageNumber);
  // The checks of a whole record of ID read from the chain at FirstPage (see ReadNodeRecord).
  void CheckRecord(const TGUID& id, uint32_t firstPage, const std::vector<uint8_t>& record) const;
  // Whether Record (Len bytes) passes those checks for the ID its header names, without raising.
  static bool RecordPassesChecks(const uint8_t* record, size_t len);
  // Whether this thread may read and fill FRecordPages (invariant 11).
  bool SeesCommittedDirectory() const { return !InUpdate() || FDirLog.Empty(); }
  // Damage unless the record of ID (first page FirstPage), read from Parent's children list, names Parent
  // in its Parent field.
  void CheckParent(const TGUID& parent, const TGUID& id, uint32_t firstPage, const std::vector<uint8_t>& record) const;
  bool InUpdate() const;

  struct TLoadContext;
  // Reads ID's record and children list (and, by Depth, its children's) into the context's items, under
  // the caller's holds, so that a load reads every record as one commit left it; a failure is kept with
  // its item. Parent: the node whose children list named ID (its record's Parent must name it), or
  // nullptr.
  void CollectNode(const TGUID& id, int depth, TLoadContext& context, const TGUID* parent = nullptr)
      KV_REQUIRES_SHARED(FDirPagesCS, FDirtyPagesCS);
  // Puts the items into the context's packet in the order they were read, skipping those the host holds
  // at depth 0 and telling it of the others; the first failure of the rest raises the load's
  // EStorageError (101, or 112 with the cause's text). Runs without the storage's locks.
  void EmitLoad(TLoadContext& context);
  TLoadResult LoadNodesResult(const std::vector<TGUID>& ids, int depth, bool ignoreNotFound, bool giveTraversed);
  uint32_t ConnectionID() { return FServerTree != nullptr ? FServerTree->CurrentConnectionID() : 0; }
  // The lock table's entry of ID (nullptr: not locked), a new entry, and dropping an entry.
  TLock* LockEntry(const TGUID& id) KV_REQUIRES_SHARED(FLockCS);
  void AppendLock(TLock lock) KV_REQUIRES(FLockCS);
  void EraseLock(const TGUID& id) KV_REQUIRES(FLockCS);
  // The index slot holding ID's place (SIZE_MAX when not locked), and the index made again from the table
  // (packed first when Pack).
  size_t LockSlot(const TGUID& id) const KV_REQUIRES_SHARED(FLockCS);
  void RebuildLockIndex(bool pack) KV_REQUIRES(FLockCS);
  IStorageHost& Host() { return FServerTree != nullptr ? *FServerTree : FNullHost; }

  // Lists as chains (the free-page list takes new pages from FFirstFreePage only, invariant 1).
  void LoadLists();

  bool FindInLeafChain(uint32_t leafPage, const TGUID& id, TDirEntry& entry) KV_REQUIRES_SHARED(FDirtyPagesCS);
  // GetNodeDirEntry's walk, for a caller that holds both locks over many look-ups (an update's check of
  // thousands of nodes).
  TDirEntry FindDirEntry(const TGUID& id) KV_REQUIRES_SHARED(FDirPagesCS, FDirtyPagesCS);
  // The first page of ID's record, 0 when the directory has no entry for it: from FRecordPages when kept
  // there, else by FindDirEntry's walk, kept for the next look-up (invariant 11).
  uint32_t FindRecordPage(const TGUID& id) KV_REQUIRES_SHARED(FDirPagesCS, FDirtyPagesCS);

  std::string FNodesFileName;
  std::string FLogFileName;
  std::unique_ptr<IStorageIO> FChunkedIO;  // the caller's IO (or the real one) with writes in pieces
  IStorageIO* FIO;
  IStorageHost FNullHost;
  bool FCreated = false;
  bool FOpened = false;
  // Thread-safe by itself (StorageFile.h); set once by the constructor.
  std::unique_ptr<TStorageFile> FNodesFile;
  // Used by the constructor, the destructor and a save (or recovery) holding FSaveCS.
  std::unique_ptr<TLogFile> FLogFile KV_PT_GUARDED_BY(FSaveCS);
  std::atomic<uint64_t> FLogMemoryUsed{0};  // FLogFile's memory after its last change, for GetMemoryUsed
  // The images of the save in progress, and of the transaction the log holds while a failed save left it
  // pending (the next save replays them first). Emptied by a committed save, keeping its room.
  TPageImages FPendingLogData KV_GUARDED_BY(FSaveCS);
  // The frame a save appends (its head, then its pages), keeping its room from save to save.
  std::vector<uint8_t> FFrame KV_GUARDED_BY(FSaveCS);
  // A checkpoint failed: the next save checkpoints whatever the bound.
  bool FCheckpointDue KV_GUARDED_BY(FSaveCS) = false;
  // The generation whose pages the page file holds and the database's identity (its boot page's mark,
  // invariant 2), as read at open (or written by the creation) and by every replay since; an identity
  // the file had none of is given at open and written with the next mark.
  TCheckpointMark FPageFileMark KV_GUARDED_BY(FSaveCS);
  std::atomic<uint64_t> FCheckpointBytes{uint64_t(16) << 20};

  // The state of the update in progress (below, to FRootNodesChanged, and FLog / FDirLog): only
  // TStorageUpdate changes it, and only one update exists at a time, holding FApplyUpdatesCS for its life.
  // The analysis cannot follow a lock held by an object across the function that returns it, so these
  // members carry no KV_GUARDED_BY: the update object is their guard.
  // Written by the updating thread; readers use it only as the bound of page numbers.
  std::atomic<uint32_t> FFirstFreePage{kFirstDataPage};
  bool FFirstFreePageChanged = false;
  std::vector<uint32_t> FDeletedPages;  // the free-page list, used as a stack
  // The last page of GUID lists AppendGUIDList has walked or grown, by first page, so that the next append
  // does not walk the chain again. Used only by the updating thread; emptied by every other change of a
  // list chain (WriteList, a freed page) and by a discarded update.
  std::unordered_map<uint32_t, uint32_t> FListTails;
  std::vector<TGUID> FRootNodes;
  // Where NewDirEntry put the last entry it made, for UpdateDirEntry. Updating thread only; dropped by
  // BeginUpdate.
  struct TNewEntryHint {
    TGUID ID;
    uint32_t Leaf = 0;
    int Index = 0;
    bool Valid = false;
  };
  TNewEntryHint FNewEntryHint;
  bool FDeletedPagesChanged = false;
  bool FRootNodesChanged = false;
  // FFirstFreePage, FDeletedPages and FRootNodes are those of the committed pages: set by ReadBootPage
  // and by a commit (which wrote them), cleared while a discard takes them back. BeginUpdate rereads the
  // boot page and the lists only when it is clear.
  bool FListsCurrent = false;

  // The locks in their order (invariant 7).
  TMutex FApplyUpdatesCS KV_ACQUIRED_BEFORE(FLockCS);  // one update at a time, held by the TStorageUpdate
  TMRSWLock FLockCS KV_ACQUIRED_BEFORE(FApplyTransactionCS){TMRSWPreference::Equal};
  TMutex FApplyTransactionCS KV_ACQUIRED_BEFORE(FDirPagesCS);  // the commit's merge
  TMRSWLock FDirPagesCS KV_ACQUIRED_BEFORE(FDirtyPagesCS){TMRSWPreference::WritersPreferred};
  TMutex FSaveCS KV_ACQUIRED_BEFORE(FDirtyPagesCS);  // one save (or backup, or recovery) at a time
  TMRSWLock FDirtyPagesCS{TMRSWPreference::ReadersPreferred};
  TPageMap FLog;
  TPageMap FDirLog;
  TPageMap FDirtyPages KV_GUARDED_BY(FDirtyPagesCS);
  // Invariant 5: the pages the log holds that the page file may not; changed only under FSaveCS too.
  TPageMap FLoggedPages KV_GUARDED_BY(FDirtyPagesCS);
  // Commits that merged pages into FDirtyPages: a save that finds none since its snapshot knows the table
  // holds just the images it logged.
  uint64_t FDirtyCommits KV_GUARDED_BY(FDirtyPagesCS) = 0;
  TRecordPages FRecordPages;  // invariant 11; its shards have locks of their own, taken last
  // Invariant 9. Page N lives in shard N % kCleanShards; a shard holds at most kCleanPagesLimit pages
  // (then it is emptied and refilled as pages are read), the set kCleanShards times as many.
  struct alignas(64) TCleanShard {  // a cache line of its own: the shards' locks do not share one
    TMutex CS;  // taken last, with nothing taken under it
    TPageMap Pages KV_GUARDED_BY(CS);
    uint64_t Generation KV_GUARDED_BY(CS) = 0;
  };
  static constexpr size_t kCleanShards = 64;
  static constexpr size_t kCleanPagesLimit = 262144 / kCleanShards;
  static constexpr size_t kCleanRecordsBound = kCleanPagesLimit / 2;  // record pages only below it
  std::array<TCleanShard, kCleanShards> FCleanShards;
  TCleanShard& CleanShard(uint32_t pageNumber) { return FCleanShards[pageNumber % kCleanShards]; }
  // FLog and FDirLog's pages, for GetMemoryUsed on other threads.
  std::atomic<size_t> FUpdatePagesCount{0};
  static constexpr uint64_t kPageEntryBytes = sizeof(TStoragePage) + 16;  // a page and its table entry
  std::atomic<bool> FUpdateInProgress{false};
  std::atomic<std::thread::id> FUpdatingThread;
  std::atomic<bool> FSaveFailed{false};

  // The lock table: the locks in the order they were taken (GetLocks and the locks a closed connection
  // leaves go in that order), a removed lock leaving a hole (an empty ID; no lock is ever taken on one)
  // until the holes are as many as the locks and the table is packed; beside it a flat index from ID to
  // place (open addressing, place + 1 in a slot, 0 free, at most half full), so that a lock or a release
  // allocates nothing: an edit locks every node it changes, and an apply releases them all. An ID stands
  // once.
  std::vector<TLock> FLocks KV_GUARDED_BY(FLockCS);
  size_t FLockCount KV_GUARDED_BY(FLockCS) = 0;
  std::vector<uint32_t> FLockSlots KV_GUARDED_BY(FLockCS);

  std::thread FSaverThread;
  TMutex FSaverMutex;
  std::condition_variable FSaverCV;
  bool FSaverStop KV_GUARDED_BY(FSaverMutex) = false;
  uint32_t FSaveInterval KV_GUARDED_BY(FSaverMutex) = 1000;
  std::atomic<bool> FBackupInProgress{false};
  std::atomic<bool> FSaverWaitsForUpdate{false};
  std::atomic<uint64_t> FUpdatesEnded{0};  // committed or discarded updates, for the saver's wait
  TRepeatedWarning FSaveWarning;           // the saver's failures, each reported once until a save succeeds
  static constexpr std::chrono::milliseconds kSaverTick{100};
};

// The update in progress: one transaction over the page file, begun by TStorageTree::BeginUpdate on the
// thread that then runs it. Its pages go to FLog / FDirLog only, seen by that thread alone; Commit makes
// them visible to every reader at once (they reach the disk at the next save). Destroying an update that
// was not committed discards it: its pages, its allocations and its list changes are dropped, nothing of
// it reaches the file. Only one update exists at a time (it holds FApplyUpdatesCS for its life), so the
// free-page and root-node lists, FFirstFreePage's growth and the page sets of the update are its own.
// Not thread-safe: only the thread that began it uses it.
class TStorageUpdate {
 public:
  ~TStorageUpdate();
  TStorageUpdate(const TStorageUpdate&) = delete;
  TStorageUpdate& operator=(const TStorageUpdate&) = delete;

  // Writes the changed lists and the boot page, then merges the update's pages into the unsaved pages:
  // every reader sees the whole update from now on. On failure the update is discarded and the error
  // passes on.
  void Commit();
  // Drops the update now (the destructor does it otherwise).
  void Discard();

  // A free entry for ID (page number 0), splitting or chaining as needed.
  void NewDirEntry(const TGUID& id);
  // Sets the record page of ID's entry. "TStorageTree.UpdateDirEntry: entry not found." when absent.
  void UpdateDirEntry(const TGUID& id, uint32_t pageNumber);
  // "TStorageTree.RemoveDirEntry: entry not found." when absent.
  void RemoveDirEntry(const TGUID& id);
  // A page number from the top of the free-page list, else FFirstFreePage.
  uint32_t AllocPageNumber();
  void FreePage(uint32_t pageNumber);
  void AddRootNode(const TGUID& id);
  // False when the ID is not in the list.
  bool RemoveRootNode(const TGUID& id);
  // Writes Record into a chain of type-4 pages reusing the chain at FirstPage (0: a new chain); pages the
  // record no longer needs are freed. Returns the first page.
  uint32_t WriteRecord(uint32_t firstPage, const uint8_t* record, size_t len);
  // The record of ID whose chain starts at FirstPage (its directory entry already found) into Record,
  // checked as ReadNodeRecord checks it, with the chain's page numbers and images for WriteRecordOver.
  void ReadRecordForRewrite(const TGUID& id, uint32_t firstPage, std::vector<uint32_t>& numbers,
                            std::vector<TStoragePage>& pages, std::vector<uint8_t>& record);
  // WriteRecord over a chain the caller has just read (ReadRecordForRewrite; nothing written since), so that
  // the chain is not read again. Returns the first page.
  uint32_t WriteRecordOver(std::vector<uint32_t>& numbers, const std::vector<TStoragePage>& oldPages,
                           const uint8_t* record, size_t len);
  void FreeChain(uint32_t firstPage);
  // Writes a GUID list reusing the chain at FirstPage; an empty list frees it. Returns the first page (0
  // when empty).
  uint32_t WriteGUIDList(uint32_t firstPage, const std::vector<TGUID>& ids);
  // Appends IDs to the non-empty GUID list at FirstPage, giving the very pages WriteGUIDList would give the
  // whole list, without reading the list twice nor writing its unchanged pages. False (nothing written)
  // when the list is not packed as WriteGUIDList packs it; the caller then rewrites it whole.
  bool AppendGUIDList(uint32_t firstPage, const std::vector<TGUID>& ids);

 private:
  friend class TStorageTree;
  explicit TStorageUpdate(TStorageTree& tree) : FTree(tree) {}

  // Applying an update packet (TStorageTree::ApplyUpdate), step by step over its nodes and lists
  // (StorageTreeUpdate.cpp). A step that finds the update refused returns false.
  struct TBatch;
  bool CheckLocks(TBatch& batch);
  void WriteChangedNodes(TBatch& batch);
  void WriteNewNodes(TBatch& batch);
  void LinkNewNodes(TBatch& batch);
  bool CheckDeletions(TBatch& batch);
  void UnlinkAndFreeDeleted(TBatch& batch);
  // The list edits of those steps: a node's children or referrer list, the root-node list for the null
  // parent. Known: the owner's header when the caller has just read it.
  void EditList(const TGUID& owner, bool children, const std::vector<TGUID>& add, const TGUID* remove,
                const TStoredNodeHeader* known = nullptr);
  void SetListPage(const TGUID& owner, bool children, uint32_t firstPage);
  void AddChildren(const TGUID& parent, const std::vector<TGUID>& ids);
  void RemoveChild(const TGUID& parent, const TGUID& id);

  void WriteUpdatePage(const TStoragePage& page, bool directory);
  // Reads a whole chain (checked, loops refused) before it is rewritten: its page numbers and images.
  void ReadChainForRewrite(uint32_t firstPage, uint16_t pageType, std::vector<uint32_t>& numbers,
                           std::vector<TStoragePage>& pages);
  void ReadChainForRewriteHeld(uint32_t firstPage, uint16_t pageType, std::vector<uint32_t>& numbers,
                               std::vector<TStoragePage>& pages) KV_REQUIRES_SHARED(FTree.FDirtyPagesCS);
  // ReadRecordForRewrite for a caller that holds the unsaved pages for many records.
  void ReadRecordForRewriteHeld(const TGUID& id, uint32_t firstPage, std::vector<uint32_t>& numbers,
                                std::vector<TStoragePage>& pages, std::vector<uint8_t>& record)
      KV_REQUIRES_SHARED(FTree.FDirtyPagesCS);
  // Fetches the record whose first page is FirstPage (0: none) ahead of its rewrite, and the place the
  // page will take among the update's pages (TStorageTree::PrefetchPage).
  void PrefetchRecord(uint32_t firstPage, bool placesOnly) KV_REQUIRES_SHARED(FTree.FDirtyPagesCS);
  // Returns the first page; a list whose first page is 0 gets one.
  uint32_t WriteList(uint32_t firstPage, const uint8_t* values, size_t len, uint16_t pageType, bool freeEmptied,
                     bool fromFirstFreePage);
  void WriteChangedLists();
  // Directory steps. Index: where the entry went.
  static bool PutInLeaf(TStoragePage& leaf, const TGUID& id, int* index = nullptr);
  uint32_t NewLeaf(const TGUID* ids, size_t count);
  void SplitLeaf(TStoragePage& leaf, uint32_t level);

  TStorageTree& FTree;
  // The IDs FRecordPages forgets at the commit: those whose directory entries RemoveDirEntry took away,
  // and the former owners of record pages rewritten under another ID.
  std::vector<TGUID> FRemovedEntries;
  // The records WriteRecordOver wrote, told to FRecordPages at the commit (invariant 11).
  struct TWrittenRecord {
    TGUID ID;
    uint32_t FirstPage = 0;
    bool Whole = false;  // passes the checks of a read
    TRecordPages::TVersion Version;
  };
  std::vector<TWrittenRecord> FWrittenRecords;
  bool FEnded = false;          // committed or discarded
  uint64_t FHeaderChanges = 0;  // records rewritten by SetListPage, for WriteChangedNodes
};

}  // namespace kv
