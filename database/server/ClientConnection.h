// TClientConnection: the client side of the database protocol (server/Protocol.h). It opens the request
// and event channels to a server, logs in, opens one database and then turns the node cache's backend
// calls into requests (it is the node cache's TConnection, nodesets/DBTreeBackends.h, whose TClientDBTree
// it makes for the open database). A thread of its own reads the pushed events and hands them to the node
// cache on the GUI thread through the dispatcher seam (core/Dispatcher.h). The root space owns the
// program's connections; the configuration window makes one to test a server.
//
// Design notes
// ============
// States and what makes each transition:
//
//     inactive --Open (greeting checked, event channel bound)--> active --Login (reply 0)--> logged in
//     logged in --OpenDatabase (reply 0)--> database open --CloseDatabase--> logged in
//     logged in --Logout--> active --Close--> inactive
//     active --a request that cannot be written or whose reply cannot be read--> inactive
//     active --the event channel breaks (not by Close)--> failed: ConnectionClosed fires once, on the GUI
//            thread; the owner closes or reopens the connection.
//
// The events thread never waits for the GUI thread in a way Close cannot end: it queues each event as
// work for the GUI thread and waits until that work has run or Close has begun. Work queued before a Close
// finds the connection closing and does nothing, so Close never deadlocks against a pending dispatch and
// no event reaches a node cache after its connection closed. A notice of updates the node cache cannot merge
// is reported through the warnings channel and the nodes it names are read afresh
// (TBaseDBTree::MergeUpdateNotice); a lock notice it cannot merge is reported.
//
// Thread safety: not thread-safe; one thread (the GUI thread) makes every call. The events thread only
// reads the event channel.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/DataPacket.h"
#include "engine/OXNMessage.h"
#include "nodesets/DBTreeBackends.h"
#include "server/Protocol.h"
#include "server/Socket.h"

namespace kv {

class TClientConnection : public TConnection {
 public:
  TClientConnection();
  // Close, then frees the node cache and the rest.
  ~TClientConnection() override;
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  // The ports Open connects to (the protocol's 4444 and 4445 unless set; tests use ephemeral ports).
  void SetPorts(uint16_t requestPort, uint16_t eventsPort);
  // How long Open waits for the connection and the greeting.
  void SetOpenTimeout(int milliseconds) { FOpenTimeout = milliseconds; }

  // ---- Connection ------------------------------------------------------------------------------------------
  // Connects both channels (closing first when active). A server whose protocol version is below 1 raises
  // OXNObsoleteServerException "Serwer Oxnara jest przestarzały."; every other failure OXNOpenException
  // "TConnection.Open: nie można nawiązać połączenia z serwerem."; the connection stays inactive.
  void Open(const std::string& serverName);
  // Stops the events thread, logs out (errors ignored) and disconnects. Fires no ConnectionClosed.
  void Close();
  // Reply 0 logs in; reply 104 raises OXNLoginFailedException "Nieprawidłowy login.", any other reply
  // OXNLoginFailedException with the server's text. The password is not kept.
  void Login(const std::string& user, const std::string& password);
  void Logout();
  void SetCompressionLevel(OXNCompressionLevel level);
  // Request 6 with Command and Params' parameters; the reply becomes the last response.
  void ExecuteCommand(const std::string& command, const OXNParams* params);

  // ---- Databases and users ---------------------------------------------------------------------------------
  // The node cache of the opened database, owned by the connection until CloseDatabase. Reply 0 opens;
  // reply 103 raises OXNUnknownDatabaseException "Baza danych nie istnieje." (or, with CreateIfMissing,
  // creates the database and opens it); any other reply OXNOpenException with the server's text.
  TClientDBTree* OpenDatabase(const std::string& name, bool createIfMissing, int preloadLevel);
  // Reply 0 opens; any other reply OXNOpenException with the server's text (the server refuses a path from
  // a remote client).
  TClientDBTree* OpenLocalDatabase(const std::string& path);
  void CloseDatabase();
  std::vector<std::string> ListDatabases();
  // Failure replies of these are left in the last response.
  void CreateDatabase(const std::string& name, const std::string& path);
  void AttachDatabase(const std::string& name, const std::string& path);
  // The open database itself cannot be detached, taken offline or dropped (OXNException, nothing sent).
  void DetachDatabase(const std::string& name);
  void TakeDatabaseOffline(const std::string& name);
  void DropDatabase(const std::string& name);
  void BringDatabaseOnline(const std::string& name);
  void AddUser(const std::string& name, const std::string& password);
  void RemoveUser(const std::string& name);

  // ---- TConnection: the node cache's requests (replies stay valid while the caller keeps them) -----------
  bool Active() const override { return FActive; }
  bool Failed() const override { return FFailure; }
  OXNMessagePtr LoadNodes(const std::vector<TGUID>& ids, const OXNParams* params, bool ignoreNodeNotFound) override;
  OXNMessagePtr LoadRootNodes(const OXNParams* params) override;
  OXNMessagePtr LoadBlobField(const OXNParams& params) override;
  OXNMessagePtr LoadNodesByPath(const std::string& path, const OXNParams& params, bool ignoreNodeNotFound) override;
  OXNMessagePtr FreeNodes(const std::vector<TGUID>& ids) override;
  OXNMessagePtr Lock(const std::vector<TVID>& vids) override;
  OXNMessagePtr UnLock(const std::vector<TGUID>& ids) override;
  OXNMessagePtr ApplyUpdates(TDataPacket& packet, bool unlock) override;
  OXNMessagePtr SendRequest(OXNMessage& message) override;
  void GetServerVersion(int& major, int& minor) override;

  // ---- State ---------------------------------------------------------------------------------------------
  const std::string& ServerName() const { return FServerName; }
  const std::string& DatabaseName() const { return FDatabaseName; }
  const std::string& User() const { return FUser; }
  bool LoggedIn() const { return FLoggedIn; }
  bool DatabaseOpened() const { return FDatabaseOpened; }
  uint32_t ServerVersion() const { return FServerVersion; }
  uint32_t ConnectionID() const { return FConnectionID; }
  OXNCompressionLevel CompressionLevel() const { return FCompressionLevel; }
  TClientDBTree* Database() const { return FDatabase.get(); }
  // The last reply's code (1 while none has arrived), source and text; the message itself for the
  // connection's own requests (the node cache keeps the replies of its requests).
  uint8_t LastResponseCode() const { return FLastResponseCode; }
  const std::string& LastResponseSource() const { return FLastResponseSource; }
  const std::string& LastResponseDescription() const { return FLastResponseDescription; }
  OXNMessage* LastResponseMessage() const { return FLastResponseMessage.get(); }
  // Fired on the GUI thread when the event channel breaks (not at Close), once per Open.
  void SetOnConnectionClosed(std::function<void(TClientConnection&)> handler) {
    FOnConnectionClosed = std::move(handler);
  }

  // The computer's name sent at login: the host name, at most 16 characters ("" when unknown).
  static std::string SystemName();

 private:
  struct TEventLink;

  void RequireActive() const;
  void RequireLoggedIn() const;
  void RequireOpen() const;
  OXNMessagePtr NewMessage(uint8_t code) const;
  // Sends the request, reads its reply and records it as the last response. A write or read that fails
  // makes the connection inactive and raises OXNConnectionClosed.
  OXNMessagePtr Exchange(OXNMessage& request);
  // A request the connection keeps the reply of (LastResponseMessage).
  void Command(uint8_t code, const std::function<void(OXNParams&)>& fill = {});
  void RecordResponse(const OXNMessage* reply);
  void StartEvents();
  void StopEvents();
  void ReadEvents(std::shared_ptr<TEventLink> link);
  void DispatchEvent(const OXNMessage& event);
  void ConnectionLost();

  uint16_t FRequestPort = OXNProtocol::kRequestPort;
  uint16_t FEventsPort = OXNProtocol::kEventsPort;
  int FOpenTimeout = 10000;
  std::string FServerName;
  std::string FDatabaseName;
  std::string FUser;
  bool FActive = false;
  bool FLoggedIn = false;
  bool FDatabaseOpened = false;
  bool FFailure = false;
  uint32_t FServerVersion = 0;
  uint32_t FConnectionID = 0;
  OXNCompressionLevel FCompressionLevel = crlNone;

  TSocket FRequestSocket;
  std::unique_ptr<TSocketStream> FRequestStream;
  std::vector<uint8_t> FReceiveBuffer;
  TSocket FEventsSocket;
  std::thread FEventsThread;
  std::shared_ptr<TEventLink> FEventLink;

  uint8_t FLastResponseCode = 1;
  std::string FLastResponseSource;
  std::string FLastResponseDescription;
  OXNMessagePtr FLastResponseMessage;

  std::unique_ptr<TClientDBTree> FDatabase;
  std::function<void(TClientConnection&)> FOnConnectionClosed;
};

}  // namespace kv
