// One connected client's state, its event queue and the building of its events (ServerConnection.h).
#include "server/ServerConnection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "server/Protocol.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

// Each thread has its own current connection, changed only through TCurrentConnectionScope.
thread_local TServerConnection* tCurrentConnection = nullptr;

// An empty list adds no parameter at all, so an event whose lists all filter to nothing ends with
// no parameters. The data size is the element count times sizeof(TGUID).
void AddIDs(OXNParams& params, std::string_view name, const std::vector<TGUID>& ids) {
  if (ids.empty()) return;
  params.AddData(name, ids.data(), ids.size() * sizeof(TGUID), ftGUIDCollection);
}

// An event's write that did not end within the write wait.
class TEventsBehind : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
size_t VectorBytes(const std::vector<T>& v) {
  // This counts size, not capacity, so the reserved spare room of a vector is not counted against
  // the queue's byte limit.
  return v.size() * sizeof(T);
}

// The bytes a queued item keeps (what its vectors and texts hold), as the queue's limit counts them.
size_t ItemBytes(const TUpdateItem& item) {
  // The fixed size of the item plus the element bytes of each of the nine GUID lists in its
  // change.
  const TStorageUpdateEvent& e = item.Event;
  return sizeof item + VectorBytes(e.UpdatedVIDs) + VectorBytes(e.ChangedParent) + VectorBytes(e.ChangedOldParent) +
         VectorBytes(e.ChangedNewParent) + VectorBytes(e.DeletedNodes) + VectorBytes(e.DeletedNodesParents) +
         VectorBytes(e.AddedNodes) + VectorBytes(e.AddedNodesParents) + VectorBytes(e.UnlockedNodes);
}

size_t ItemBytes(const TLockItem& item) {
  size_t bytes = sizeof item + VectorBytes(item.Locked) + VectorBytes(item.Unlocked);
  // Each description counts as the string object plus its length. For example, "ab" and "xyz" add
  // 2 × sizeof(std::string) + 5.
  for (const std::string& desc : item.Descs) bytes += sizeof desc + desc.size();
  return bytes;
}

// Empties an eventfd wake-up (its counter), so that the next poll waits again.
void Drain(const TWakeup& wake) {
  uint64_t count = 0;
  // The result is ignored; a failed read leaves the fd readable, so the next poll returns at once
  // and the loop tries again.
  [[maybe_unused]] ssize_t n = ::read(wake.Fd(), &count, sizeof count);
}

// The remaining milliseconds to Deadline for poll (0 when past).
int MsLeft(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  // A past deadline gives a negative count, which is clamped to 0. The upper clamp of 2^30 ms
  // keeps the value inside int.
  return static_cast<int>(std::clamp<int64_t>(left, 0, 1 << 30));
}

}  // namespace

TServerConnection* CurrentConnection() { return tCurrentConnection; }

// The previous connection is saved and restored by the destructor, so scopes nest: after an inner
// scope for B ends inside an outer one for A, the current connection is A again.
TCurrentConnectionScope::TCurrentConnectionScope(TServerConnection* connection) : FPrevious(tCurrentConnection) {
  tCurrentConnection = connection;
}

TCurrentConnectionScope::~TCurrentConnectionScope() { tCurrentConnection = FPrevious; }

// ---- TServerConnection ---------------------------------------------------------------------------------------

TServerConnection::TServerConnection(uint32_t connectionID, std::string remoteIP)
    : FConnectionID(connectionID), FRemoteIP(std::move(remoteIP)) {}

// Queued items are freed here under the queue's own rules; the sockets are left to their members.
TServerConnection::~TServerConnection() { ClearQueues(); }

bool TServerConnection::LoggedIn() const {
  TMutexLock lock(FStateCS);
  return FLoggedIn;
}

bool TServerConnection::Administrator() const {
  TMutexLock lock(FStateCS);
  // This is false whenever the connection is not logged in, whatever FAdministrator holds.
  return FLoggedIn && FAdministrator;
}

std::string TServerConnection::UserName() const {
  TMutexLock lock(FStateCS);
  return FUserName;
}

std::string TServerConnection::SystemName() const {
  TMutexLock lock(FStateCS);
  return FSystemName;
}

TGUID TServerConnection::UserID() const {
  TMutexLock lock(FStateCS);
  return FUserID;
}

void TServerConnection::SetLogin(std::string userName, std::string systemName, const TGUID& userID,
                                 bool administrator) {
  // All the login fields change under one lock, so readers never see a user name paired with
  // another user's ID.
  TMutexLock lock(FStateCS);
  FLoggedIn = true;
  FUserName = std::move(userName);
  FSystemName = std::move(systemName);
  FUserID = userID;
  FAdministrator = administrator;
}

// Only the login is cleared; the chosen database and the loaded nodes stay until ClearDatabase.
void TServerConnection::ClearLogin() {
  TMutexLock lock(FStateCS);
  FLoggedIn = false;
  FAdministrator = false;
  FUserName.clear();
  FSystemName.clear();
  FUserID = TGUID();
}

std::shared_ptr<TStorageTree> TServerConnection::Database() const {
  TMutexLock lock(FStateCS);
  return FDatabase;
}

std::string TServerConnection::DatabaseName() const {
  TMutexLock lock(FStateCS);
  return FDatabaseName;
}

TGUID TServerConnection::DatabaseID() const {
  TMutexLock lock(FStateCS);
  return FDatabaseID;
}

bool TServerConnection::HasDatabase(const TStorageTree* store) const {
  TMutexLock lock(FStateCS);
  // The store is compared by identity, and only for a logged-in connection.
  return FLoggedIn && FDatabase != nullptr && FDatabase.get() == store;
}

void TServerConnection::SetDatabase(std::shared_ptr<TStorageTree> store, std::string name, const TGUID& databaseID) {
  TMutexLock lock(FStateCS);
  FDatabase = std::move(store);
  FDatabaseName = std::move(name);
  FDatabaseID = databaseID;
}

void TServerConnection::ClearDatabase() {
  {
    // The three locks are taken one after another, never together. A reader may therefore see no
    // database while items of the old one are still queued or nodes still counted as loaded.
    TMutexLock lock(FStateCS);
    FDatabase.reset();
    FDatabaseName.clear();
    FDatabaseID = TGUID();
  }
  // Events built against the old store are dropped, and the loaded set is emptied so the next
  // database starts with nothing loaded.
  ClearQueues();
  TMutexLock loaded(FLoadedCS);
  FLoadedNodes.clear();
}

OXNCompressionLevel TServerConnection::CompressionLevel() const {
  TMutexLock lock(FStateCS);
  return FCompressionLevel;
}

void TServerConnection::SetCompressionLevel(OXNCompressionLevel level) {
  TMutexLock lock(FStateCS);
  FCompressionLevel = level;
}

// ---- Loaded nodes --------------------------------------------------------------------------------------------

void TServerConnection::AddLoadedNode(const TGUID& id, uint32_t version) {
  TMutexLock lock(FLoadedCS);
  // A node loaded again overwrites the version recorded before.
  FLoadedNodes[id] = version;
}

void TServerConnection::RemoveLoadedNode(const TGUID& id) {
  TMutexLock lock(FLoadedCS);
  FLoadedNodes.erase(id);
}

void TServerConnection::RemoveLoadedNodes(const std::vector<TGUID>& ids) {
  TMutexLock lock(FLoadedCS);
  for (const TGUID& id : ids) FLoadedNodes.erase(id);
}

int64_t TServerConnection::IsLoaded(const TGUID& id) const {
  TMutexLock lock(FLoadedCS);
  auto it = FLoadedNodes.find(id);
  // -1 means not loaded. A held version of 0 returns 0, which counts as loaded; int64_t holds
  // every uint32_t version.
  return it == FLoadedNodes.end() ? -1 : int64_t{it->second};
}

size_t TServerConnection::LoadedNodesCount() const {
  TMutexLock lock(FLoadedCS);
  return FLoadedNodes.size();
}

// ---- Events --------------------------------------------------------------------------------------------------

void TServerConnection::SetEventLimits(const TEventLimits& limits) {
  TMutexLock lock(FQueueCS);
  // The new limits apply to later enqueues and to writes that read WriteWait after this call.
  FLimits = limits;
}

void TServerConnection::SendUpdateEvent(std::shared_ptr<const TUpdateItem> item) {
  // The size is taken before the pointer is moved into the queued entry.
  const size_t bytes = ItemBytes(*item);
  Enqueue({std::move(item), nullptr, bytes});
}

void TServerConnection::SendLockEvent(std::shared_ptr<const TLockItem> item) {
  const size_t bytes = ItemBytes(*item);
  Enqueue({nullptr, std::move(item), bytes});
}

void TServerConnection::Enqueue(TQueued item) {
  std::deque<TQueued> dropped;  // freed after the lock
  std::string behind;
  {
    TMutexLock lock(FQueueCS);
    // After Close, new items are discarded without a warning.
    if (FClosing) return;
    // The checks use the queue as it would be with this item. For example, QueueItems = 1000 with
    // 1000 queued refuses the 1001st.
    if (FQueue.size() + 1 > FLimits.QueueItems) {
      behind = "kolejka zdarzeń przekroczyłaby " + std::to_string(FLimits.QueueItems) + " pozycji";
    } else if (FQueueBytes + item.Bytes > FLimits.QueueBytes) {
      behind = "kolejka zdarzeń przekroczyłaby " + std::to_string(FLimits.QueueBytes) + " B";
    }
    if (behind.empty()) {
      FQueueBytes += item.Bytes;
      FQueue.push_back(std::move(item));
    } else {
      // The whole backlog moves into Dropped, so its items are freed after the lock is released.
      // The refused item is freed when the function returns.
      dropped.swap(FQueue);
      FQueueBytes = 0;
    }
  }
  if (behind.empty()) {
    // The wake-up is signalled outside the lock, so the event thread can take the lock as soon as
    // it wakes.
    FQueueWake.Signal();
    return;
  }
  // Invariant 5: a client that falls behind is disconnected, never allowed to grow the server.
  Warning("TConnection.Events", "klient nie odbiera zdarzeń, rozłączony: " + behind + " [" + PeerText() + "]");
  Close();
}

bool TServerConnection::ItemsWaiting() const {
  TMutexLock lock(FQueueCS);
  return !FQueue.empty();
}

size_t TServerConnection::QueuedItems() const {
  TMutexLock lock(FQueueCS);
  return FQueue.size();
}

size_t TServerConnection::QueuedBytes() const {
  TMutexLock lock(FQueueCS);
  return FQueueBytes;
}

void TServerConnection::ClearQueues() {
  // The items (and a store only they kept) are freed with Dropped, after the lock.
  std::deque<TQueued> dropped;
  TMutexLock lock(FQueueCS);
  dropped.swap(FQueue);
  FQueueBytes = 0;
}

bool TServerConnection::PopItem(TQueued& item) {
  TMutexLock lock(FQueueCS);
  // Nothing more is handed out after Close, even with items still queued.
  if (FQueue.empty() || FClosing) return false;
  item = std::move(FQueue.front());
  FQueue.pop_front();
  // The subtraction is capped at the current total, so the byte count never wraps below zero.
  FQueueBytes -= std::min(FQueueBytes, item.Bytes);
  return true;
}

// This drains the whole queue at once, keeping each event that has something to say. RunEvents
// instead takes one item at a time.
std::vector<std::unique_ptr<OXNMessage>> TServerConnection::BuildEvents() {
  std::vector<std::unique_ptr<OXNMessage>> events;
  for (TQueued item; PopItem(item);) {
    std::unique_ptr<OXNMessage> event = item.Update ? BuildUpdateEvent(*item.Update) : BuildLockEvent(*item.Lock);
    if (event) events.push_back(std::move(event));
  }
  return events;
}

std::unique_ptr<OXNMessage> TServerConnection::BuildUpdateEvent(const TUpdateItem& item) {
  // Invariant 2: nodes a load is sending now are in LoadedNodes before the change is filtered.
  { TMutexLock wait(FLoadingLock); }
  const TStorageUpdateEvent& change = item.Event;
  auto event = std::make_unique<OXNMessage>();
  OXNParams& params = event->Params();

  std::vector<TGUID> deleted, deletedParents;
  // Nodes and parents pair by index, and only as many pairs as the shorter list holds are read.
  for (size_t i = 0; i < change.DeletedNodes.size() && i < change.DeletedNodesParents.size(); ++i) {
    const TGUID& node = change.DeletedNodes[i];
    const TGUID& parent = change.DeletedNodesParents[i];
    // A deletion is reported when the client holds the node or its parent, and the node leaves the
    // loaded set so later events skip it.
    if (IsLoaded(node) >= 0 || IsLoaded(parent) >= 0) {
      deleted.push_back(node);
      deletedParents.push_back(parent);
      RemoveLoadedNode(node);
    }
  }
  AddIDs(params, "DeletedNodes", deleted);
  AddIDs(params, "DeletedNodesParents", deletedParents);

  std::vector<TGUID> updated;
  TDataPacket packet;
  for (const TVID& vid : change.UpdatedVIDs) {
    const int64_t held = IsLoaded(vid.ID);
    // Only a node the client holds in an older version is sent. For example, with held 4 and new
    // 5, the node is sent and 5 recorded; with held 5 and new 5, or not held (-1), it is skipped.
    if (held < 0 || held >= int64_t{vid.Version}) continue;
    try {
      item.Store->AddUpdateEventNode(vid.ID, packet, FConnectionID);
    } catch (const std::exception&) {
      continue;  // deleted by a later update; its own event tells the client
    }
    updated.push_back(vid.ID);
    AddLoadedNode(vid.ID, vid.Version);
  }
  if (!updated.empty()) {
    AddIDs(params, "UpdatedNodes", updated);
    const OXNCompressionLevel level = CompressionLevel();
    // The level is read once per event, so a change of level applies from the next event on.
    if (level == crlNone) {
      OXN::AddDataPacket(params, "UpdatedNodesData", packet);
    } else {
      OXN::AddCompressedDataPacket(params, "UpdatedNodesData", packet, level);
    }
    params.AddInteger("UpdatedNodesCount", packet.NodesCount());
  }

  std::vector<TGUID> moved, oldParents, newParents;
  // Only as many moves are read as the shortest of the three lists holds.
  const size_t triples = std::min({change.ChangedParent.size(), change.ChangedOldParent.size(),
                                   change.ChangedNewParent.size()});
  for (size_t i = 0; i < triples; ++i) {
    // A move is reported when the client holds the node or either of its parents.
    if (IsLoaded(change.ChangedParent[i]) >= 0 || IsLoaded(change.ChangedNewParent[i]) >= 0 ||
        IsLoaded(change.ChangedOldParent[i]) >= 0) {
      moved.push_back(change.ChangedParent[i]);
      oldParents.push_back(change.ChangedOldParent[i]);
      newParents.push_back(change.ChangedNewParent[i]);
    }
  }
  AddIDs(params, "ChangedParent", moved);
  AddIDs(params, "ChangedOldParent", oldParents);
  AddIDs(params, "ChangedNewParent", newParents);

  std::vector<TGUID> added, addedParents;
  for (size_t i = 0; i < change.AddedNodes.size() && i < change.AddedNodesParents.size(); ++i) {
    const TGUID& parent = change.AddedNodesParents[i];
    // An added node is reported only if the client does not hold it yet and its parent is empty or
    // loaded. It is not added to the loaded set here.
    if (IsLoaded(change.AddedNodes[i]) < 0 && (parent.IsEmpty() || IsLoaded(parent) >= 0)) {
      added.push_back(change.AddedNodes[i]);
      addedParents.push_back(parent);
    }
  }
  AddIDs(params, "AddedNodes", added);
  AddIDs(params, "AddedNodesParents", addedParents);

  // Every list filtered to nothing leaves no parameters, and then no event is sent.
  if (params.Count() == 0) return nullptr;
  event->SetCode(OXNEvent::NodesUpdated);
  return event;
}

std::unique_ptr<OXNMessage> TServerConnection::BuildLockEvent(const TLockItem& item) {
  auto event = std::make_unique<OXNMessage>();
  OXNParams& params = event->Params();
  if (!item.Locked.empty()) {
    AddIDs(params, "LockedNodes", item.Locked);
    TVXAnsiStringList descs;
    // Descriptions are paired by index: missing ones become "", and any beyond the locked count
    // are dropped, so both lists have the same length.
    for (size_t i = 0; i < item.Locked.size(); ++i) descs.Add(i < item.Descs.size() ? item.Descs[i] : "");
    params.AddStringList("LockedNodesdesc", descs);
  }
  // Unlocks go out as locks do, whatever the client holds: a client told of a lock must hear of its end, or
  // it would show the node locked for good.
  AddIDs(params, "UnLockedNodes", item.Unlocked);
  if (params.Count() == 0) return nullptr;
  event->SetCode(OXNEvent::NodesLocked);
  return event;
}

// ---- Channels --------------------------------------------------------------------------------------------------

bool TServerConnection::BindEvents(TSocket socket) {
  TMutexLock lock(FQueueCS);
  // Binding happens once only and is refused after Close; the caller learns which from the result.
  if (FEventsBound || FClosing) return false;
  // The buffer size comes from the limits; the setsockopt result is not checked.
  if (FLimits.SendBuffer > 0) {
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDBUF, &FLimits.SendBuffer, sizeof FLimits.SendBuffer);
  }
  FEventsBound = true;
  FEventsSocket = std::move(socket);
  return true;
}

bool TServerConnection::EventsBound() const {
  TMutexLock lock(FQueueCS);
  return FEventsBound;
}

bool TServerConnection::EventsGone() const {
  TMutexLock lock(FQueueCS);
  return FEventsGone;
}

bool TServerConnection::Closing() const {
  TMutexLock lock(FQueueCS);
  return FClosing;
}

bool TServerConnection::WaitForItems() {
  for (;;) {
    {
      TMutexLock lock(FQueueCS);
      if (FClosing) return false;
      if (!FQueue.empty()) return true;
    }
    // Invariant 6: the queue's wake-up and the client's channel together. The client sends nothing on the
    // channel after its ID, so readable means closed (or bytes it had no business sending, dropped).
    pollfd fds[2] = {{FEventsSocket.Fd(), POLLIN | POLLRDHUP, 0}, {FQueueWake.Fd(), POLLIN, 0}};
    // There is no timeout; only the wake-up or the client's channel ends the wait.
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The wake-up is drained before the queue is checked again, so a stale signal cannot make the
    // next poll return at once.
    if (fds[1].revents != 0) Drain(FQueueWake);
    if (fds[0].revents == 0) continue;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) return false;
    uint8_t junk[256];
    // Stray bytes are read without blocking and thrown away. EAGAIN means the readiness has
    // already passed, and the loop polls again.
    const ssize_t got = ::recv(FEventsSocket.Fd(), junk, sizeof junk, MSG_DONTWAIT);
    // A read of 0 bytes means the client shut the channel in order.
    if (got == 0) return false;
    if (got < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return false;
  }
}

void TServerConnection::WriteEvent(OXNMessage& event) {
  // The whole message is built in memory first, and one deadline covers all of its sends, not each
  // send.
  TMemoryByteStream built;
  WriteMessage(built, event);
  const std::vector<uint8_t>& bytes = built.Written();
  std::chrono::milliseconds wait;
  {
    TMutexLock lock(FQueueCS);
    // The wait is copied under the lock, so a later SetEventLimits does not change this write.
    wait = FLimits.WriteWait;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const int fd = FEventsSocket.Fd();
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a signal, and MSG_DONTWAIT
    // keeps all waiting in the poll below, where the deadline applies.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (" + std::strerror(errno) + ")");
    }
    // The client's buffers are full: wait for room until the deadline (Close wakes the wait).
    pollfd fds[2] = {{fd, POLLOUT, 0}, {FQueueWake.Fd(), POLLIN, 0}};
    const int left = MsLeft(deadline);
    // For example, with WriteWait = 5000 ms, a client that takes none of the remaining bytes for 5
    // s ends delivery with TEventsBehind.
    if (left == 0) {
      throw TEventsBehind("zdarzenie nie zostało odebrane w ciągu " + std::to_string(wait.count()) + " ms");
    }
    // An interrupted poll falls through and the loop retries the send.
    if (::poll(fds, 2, left) < 0 && errno != EINTR) {
      throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (" + std::strerror(errno) + ")");
    }
    // A wake-up can also come from a new item being queued; in that case the write simply goes on.
    if (fds[1].revents != 0) {
      Drain(FQueueWake);
      if (Closing()) throw OXNConnectionClosed(kConnectionClosedText);
    }
  }
}

void TServerConnection::RunEvents() {
  try {
    // One item at a time: what a slow client holds up stays in the bounded queue, not in built events.
    while (WaitForItems()) {
      TQueued item;
      if (!PopItem(item)) continue;
      std::unique_ptr<OXNMessage> event = item.Update ? BuildUpdateEvent(*item.Update) : BuildLockEvent(*item.Lock);
      // The item is released before the write, so its memory is not held while the write waits on
      // a slow client.
      item = TQueued{};
      if (event) WriteEvent(*event);
    }
  } catch (const OXNConnectionClosed&) {
    // A write that failed (the client went, or the server's stop shut the channel): delivery ends.
  } catch (const TEventsBehind& e) {
    // Invariant 5: a client that does not take its events is disconnected.
    Warning("TConnection.Events", std::string("klient nie odbiera zdarzeń, rozłączony: ") + e.what() + " [" +
                                      PeerText() + "]");
  } catch (const std::exception& e) {
    // An event that could not be built: delivery ends for this connection, and the failure is recorded.
    Warning("TConnection.Events", std::string(e.what()) + " [" + PeerText() + "]");
  }
  {
    TMutexLock lock(FQueueCS);
    // FEventsGone is set before Close, so a reader that sees FClosing after this also sees the
    // channel as gone.
    FEventsGone = true;
  }
  // Without its event channel the client would miss changes: the whole connection goes.
  Close();
}

// FClosing is set, any waiting poll is woken, and both sockets are shut, so blocked reads or
// writes on either channel return.
void TServerConnection::Close() {
  {
    TMutexLock lock(FQueueCS);
    FClosing = true;
  }
  FQueueWake.Signal();
  FRequestSocket.Shutdown();
  FEventsSocket.Shutdown();
}

// ---- TConnections --------------------------------------------------------------------------------------------

void TConnections::Add(std::shared_ptr<TServerConnection> connection) {
  TMutexLock lock(FLock);
  FList.push_back(std::move(connection));
}

void TConnections::Remove(const TServerConnection& connection) {
  // The connection may be freed with Removed, after the list's lock.
  std::shared_ptr<TServerConnection> removed;
  TMutexLock lock(FLock);
  for (auto it = FList.begin(); it != FList.end(); ++it) {
    if (it->get() == &connection) {
      removed = std::move(*it);
      FList.erase(it);
      break;
    }
  }
}

// This is a linear search that returns the first connection with the ID, or null.
std::shared_ptr<TServerConnection> TConnections::Get(uint32_t connectionID) const {
  TMutexLock lock(FLock);
  for (const auto& c : FList) {
    if (c->ConnectionID() == connectionID) return c;
  }
  return nullptr;
}

std::shared_ptr<TServerConnection> TConnections::GetByIndex(int index) const {
  TMutexLock lock(FLock);
  // The index is checked under the lock, but the list may change between a caller's Count and this
  // call.
  if (index < 0 || static_cast<size_t>(index) >= FList.size()) {
    throw OXNException("TConnections.GetByIndex: index out of range.");
  }
  return FList[static_cast<size_t>(index)];
}

int TConnections::Count() const {
  TMutexLock lock(FLock);
  return static_cast<int>(FList.size());
}

bool TConnections::IDInUse(uint32_t connectionID) const { return Get(connectionID) != nullptr; }

// Except skips one connection, so a connection can test its address against all the others.
bool TConnections::AddressInUse(const std::string& address, const TServerConnection* except) const {
  TMutexLock lock(FLock);
  for (const auto& c : FList) {
    if (c.get() != except && c->RemoteIP() == address) return true;
  }
  return false;
}

void TConnections::ForEach(const std::function<void(TServerConnection&)>& fn) const {
  TMutexLock lock(FLock);
  // Fn runs while FLock is held, so the list cannot change during the walk.
  for (const auto& c : FList) fn(*c);
}

std::vector<std::shared_ptr<TServerConnection>> TConnections::Snapshot() const {
  TMutexLock lock(FLock);
  // This is a copy of the shared pointers: the caller can walk it without the lock, and every
  // connection in it stays alive until the copy goes.
  return FList;
}

}  // namespace kv
