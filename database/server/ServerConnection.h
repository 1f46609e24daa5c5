// The database server's state of one connected client (TServerConnection) and the list of them
// (TConnections): who is logged in, the open database, the nodes the client holds with their versions, and
// the queues through which other clients' changes and locks become the client's events. Events are built
// and filtered in the client's own event thread (BuildEvents), so a change returns to its maker without
// waiting for the others. Used by the server (server/Server.h). Of sockets, the connection keeps its two
// channels' for Close to shut down, and its event thread (RunEvents) polls and writes the event channel.
//
// Design notes
// ============
// States of a connection and what makes each transition:
//
//     accepted (OXNServer::Connect) --greeting written--> greeted
//     greeted --Login--> logged in --OpenDatabase--> database open --CloseDatabase--> logged in
//     logged in --Logout (or a failed Login)--> greeted
//     any --the request channel ends (read or write error, idle second without a bound event channel,
//           a read past its deadline, no login within the login wait, a reply not taken within the reply
//           wait, server stop)--> gone (OXNServer::Disconnect: logged out, removed from TConnections)
//     The event channel: unbound --BindEvents (the connection's ID, once, from the same address)--> bound
//           --the client closes it, a write error, a client that falls behind, or server stop--> events gone:
//           the connection is closed at once (Close), which ends its request channel too
//
// Invariants:
//  1. Events are queued only to a logged-in connection whose open database is the store that changed, and
//     never to the connection whose request made the change (it learns of it from its reply).
//  2. Queued items are built into events in order of arrival; an update item waits until no load or free
//     of this connection is running (LoadingLock), so nodes being sent are in LoadedNodes first.
//  3. LoadedNodes holds each node the client was sent with the version sent; an update event raises the
//     version, a deletion or a free removes the node.
//  4. Lock order: TConnections::FLock -> FStateCS -> FQueueCS; FLoadedCS and FLoadingLock are taken alone.
//  5. What a client makes the server hold is bounded (TEventLimits): its queue holds at most QueueItems items
//     and QueueBytes bytes, and an event's write ends within WriteWait. A client that falls behind is
//     disconnected and recorded through the warnings channel with the peer and why; the connection whose
//     change is queued never waits for it.
//  6. The event thread waits on the queue's wake-up and on the event socket together (poll), so a client
//     that closes its event channel is noticed at once, not when the next event is sent.
//
// Thread safety: every member function is thread-safe unless it says otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Guid.h"
#include "core/ThreadSafety.h"
#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "server/Socket.h"
#include "storage/StorageTree.h"

namespace kv {

// One change of a store, as queued to every other connection that has the store open. Shared between the
// connections it goes to; the store stays alive until every connection has built its event.
struct TUpdateItem {
  std::shared_ptr<TStorageTree> Store;
  TStorageUpdateEvent Event;
};

// New locks with their descriptions, and removed locks.
struct TLockItem {
  std::vector<TGUID> Locked;
  std::vector<std::string> Descs;  // one per locked node
  std::vector<TGUID> Unlocked;
};

// How far a client's event delivery may fall behind before the connection is dropped (invariant 5).
struct TEventLimits {
  size_t QueueItems = 4096;
  size_t QueueBytes = size_t{32} << 20;
  std::chrono::milliseconds WriteWait{30000};
  // The event socket's send buffer in bytes (0: the system's own, which grows to megabytes).
  int SendBuffer = 0;
};

class TServerConnection {
 public:
  TServerConnection(uint32_t connectionID, std::string remoteIP);
  ~TServerConnection();
  TServerConnection(const TServerConnection&) = delete;
  TServerConnection& operator=(const TServerConnection&) = delete;

  uint32_t ConnectionID() const { return FConnectionID; }
  const std::string& RemoteIP() const { return FRemoteIP; }
  // "połączenie ID z address": the peer as a warning names it (never the user's login data).
  std::string PeerText() const { return "połączenie " + std::to_string(FConnectionID) + " z " + FRemoteIP; }

  // ---- Login and the open database -------------------------------------------------------------------------
  bool LoggedIn() const;
  bool Administrator() const;
  std::string UserName() const;
  std::string SystemName() const;
  TGUID UserID() const;
  void SetLogin(std::string userName, std::string systemName, const TGUID& userID, bool administrator);
  void ClearLogin();
  // The open database's store (null when none), its name and its configuration node's ID (empty for a
  // database opened by path).
  std::shared_ptr<TStorageTree> Database() const;
  std::string DatabaseName() const;
  TGUID DatabaseID() const;
  bool HasDatabase(const TStorageTree* store) const;
  void SetDatabase(std::shared_ptr<TStorageTree> store, std::string name, const TGUID& databaseID);
  // Forgets the database, the nodes the client held of it and the queued events.
  void ClearDatabase();
  OXNCompressionLevel CompressionLevel() const;
  void SetCompressionLevel(OXNCompressionLevel level);

  // ---- The nodes the client holds (invariant 3) --------------------------------------------------------------
  void AddLoadedNode(const TGUID& id, uint32_t version);
  void RemoveLoadedNode(const TGUID& id);
  void RemoveLoadedNodes(const std::vector<TGUID>& ids);
  // The version held, or -1.
  int64_t IsLoaded(const TGUID& id) const;
  size_t LoadedNodesCount() const;
  // Held while the server loads or frees nodes for this client (invariant 2).
  TMutex& LoadingLock() KV_RETURN_CAPABILITY(FLoadingLock) { return FLoadingLock; }

  // ---- Events ----------------------------------------------------------------------------------------------
  // Set before the connection is served (OXNServer::Connect).
  void SetEventLimits(const TEventLimits& limits);
  // Queue an item and wake the event thread. Items wait while no event channel is bound. An item past the
  // limits drops the queue and closes the connection (invariant 5); nothing here waits for the client.
  void SendUpdateEvent(std::shared_ptr<const TUpdateItem> item);
  void SendLockEvent(std::shared_ptr<const TLockItem> item);
  // Builds the queued items into event messages (codes 14 and 15) in order of arrival; an item that
  // concerns nothing the client holds gives no message.
  std::vector<std::unique_ptr<OXNMessage>> BuildEvents();
  bool ItemsWaiting() const;
  // The items queued and the bytes they are counted at.
  size_t QueuedItems() const;
  size_t QueuedBytes() const;
  void ClearQueues();

  // ---- The channels (network threads only) -----------------------------------------------------------------
  TSocket& RequestSocket() { return FRequestSocket; }
  void SetRequestSocket(TSocket socket) { FRequestSocket = std::move(socket); }
  // Binds the event channel once: false when it was bound before.
  bool BindEvents(TSocket socket);
  bool EventsBound() const;
  // The event channel ended (the client closed it, a write failed or the client fell behind).
  bool EventsGone() const;
  // The event thread: sends events on the bound channel until it ends or Close is called, then closes the
  // connection. REQUIRES: bound.
  void RunEvents();
  // Ends both channels: blocked reads return, the event thread stops.
  void Close();
  bool Closing() const;

 private:
  struct TQueued;
  std::unique_ptr<OXNMessage> BuildUpdateEvent(const TUpdateItem& item);
  std::unique_ptr<OXNMessage> BuildLockEvent(const TLockItem& item);
  void Enqueue(TQueued item);
  // The oldest item (false when none, or closing).
  bool PopItem(TQueued& item);
  // Waits until an item is queued (true), or Close is called or the client hangs up its channel (false).
  bool WaitForItems();
  // Writes one event within the write wait; raises OXNConnectionClosed when the channel fails and
  // TEventsBehind when the wait passes.
  void WriteEvent(OXNMessage& event);

  const uint32_t FConnectionID;
  const std::string FRemoteIP;

  mutable TMutex FStateCS KV_ACQUIRED_BEFORE(FQueueCS);
  bool FLoggedIn KV_GUARDED_BY(FStateCS) = false;
  bool FAdministrator KV_GUARDED_BY(FStateCS) = false;
  std::string FUserName KV_GUARDED_BY(FStateCS);
  std::string FSystemName KV_GUARDED_BY(FStateCS);
  TGUID FUserID KV_GUARDED_BY(FStateCS);
  std::shared_ptr<TStorageTree> FDatabase KV_GUARDED_BY(FStateCS);
  std::string FDatabaseName KV_GUARDED_BY(FStateCS);
  TGUID FDatabaseID KV_GUARDED_BY(FStateCS);
  OXNCompressionLevel FCompressionLevel KV_GUARDED_BY(FStateCS) = crlNone;

  mutable TMutex FLoadedCS;
  std::unordered_map<TGUID, uint32_t> FLoadedNodes KV_GUARDED_BY(FLoadedCS);
  TMutex FLoadingLock;

  mutable TMutex FQueueCS;
  // Signalled whenever an item is queued or Close is called; the event thread polls it with its socket.
  TWakeup FQueueWake;
  // Update and lock items in one queue, in order of arrival (one of the two pointers is set), each counted
  // at the bytes it keeps.
  struct TQueued {
    std::shared_ptr<const TUpdateItem> Update;
    std::shared_ptr<const TLockItem> Lock;
    size_t Bytes = 0;
  };
  std::deque<TQueued> FQueue KV_GUARDED_BY(FQueueCS);
  size_t FQueueBytes KV_GUARDED_BY(FQueueCS) = 0;
  TEventLimits FLimits KV_GUARDED_BY(FQueueCS);
  bool FEventsBound KV_GUARDED_BY(FQueueCS) = false;
  bool FEventsGone KV_GUARDED_BY(FQueueCS) = false;
  bool FClosing KV_GUARDED_BY(FQueueCS) = false;

  TSocket FRequestSocket;
  TSocket FEventsSocket;
};

// The process's current connection: the one whose request the calling thread is serving (null in every
// other thread). The request thread sets it for its life; tests and the fuzz target set it with the scope.
TServerConnection* CurrentConnection();
class TCurrentConnectionScope {
 public:
  explicit TCurrentConnectionScope(TServerConnection* connection);
  ~TCurrentConnectionScope();
  TCurrentConnectionScope(const TCurrentConnectionScope&) = delete;
  TCurrentConnectionScope& operator=(const TCurrentConnectionScope&) = delete;

 private:
  TServerConnection* FPrevious;
};

// The connected clients.
class TConnections {
 public:
  void Add(std::shared_ptr<TServerConnection> connection);
  void Remove(const TServerConnection& connection);
  std::shared_ptr<TServerConnection> Get(uint32_t connectionID) const;
  // OXNException "TConnections.GetByIndex: index out of range." past the count.
  std::shared_ptr<TServerConnection> GetByIndex(int index) const;
  int Count() const;
  bool IDInUse(uint32_t connectionID) const;
  // Whether another connection than Except comes from Address.
  bool AddressInUse(const std::string& address, const TServerConnection* except) const;
  // Calls Fn for each connection under the list's lock (Fn must not call back into the list).
  void ForEach(const std::function<void(TServerConnection&)>& fn) const;
  std::vector<std::shared_ptr<TServerConnection>> Snapshot() const;

 private:
  mutable TMutex FLock;
  std::vector<std::shared_ptr<TServerConnection>> FList KV_GUARDED_BY(FLock);
};

}  // namespace kv
