// The client connection to a database server (ClientConnection.h).
#include "server/ClientConnection.h"

#include <unistd.h>

#include <condition_variable>

#include "core/Dispatcher.h"
#include "core/ThreadSafety.h"
#include "core/Warnings.h"
#include "engine/Engine.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

constexpr const char* kOpenFailed = "TConnection.Open: nie można nawiązać połączenia z serwerem.";

// Sends the IDs as one raw block tagged as a GUID collection, ids.size() times sizeof(TGUID) bytes
// long; three IDs give a block three TGUIDs long, and an empty vector gives a zero-length block.
void AddIDs(OXNParams& params, std::string_view name, const std::vector<TGUID>& ids) {
  params.AddData(name, ids.data(), ids.size() * sizeof(TGUID), ftGUIDCollection);
}

}  // namespace

// What the events thread and the work it queued for the GUI thread share with the connection. Work queued
// for the GUI thread keeps the link alive, not the connection: it reaches the connection only while the link
// is not closing, and Close (on the GUI thread, as that work) sets Closing first.
struct TClientConnection::TEventLink {
  // Guards Closing and Dispatched; the events thread waits on Changed while holding it.
  TMutex Lock;
  std::condition_variable Changed;
  bool Closing KV_GUARDED_BY(Lock) = false;
  // The events thread reads this before queuing an event and then waits until it grows, which
  // tells it that the GUI thread has finished that event.
  uint64_t Dispatched KV_GUARDED_BY(Lock) = 0;  // events the GUI thread has handled
  // StopEvents clears this. Queued work checks it together with IsClosing before it calls into the
  // connection.
  TClientConnection* Connection = nullptr;       // read and cleared on the GUI thread only

  bool IsClosing() {
    TMutexLock guard(Lock);
    return Closing;
  }
};

TClientConnection::TClientConnection() = default;

// Close logs out and joins the events thread while the connection still exists. FDatabase is
// released afterwards, even when Close had nothing to do.
TClientConnection::~TClientConnection() {
  Close();
  FDatabase.reset();
}

// The ports are only stored here. The next Open uses them.
void TClientConnection::SetPorts(uint16_t requestPort, uint16_t eventsPort) {
  FRequestPort = requestPort;
  FEventsPort = eventsPort;
}

std::string TClientConnection::SystemName() {
  char name[256] = {};
  // The buffer starts zeroed and at most 255 bytes are read, so the last byte always ends the
  // string. A failing call gives an empty name.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  // The name is cut to 16 characters, so a 20-character host name keeps its first 16.
  return std::string(name).substr(0, 16);
}

// ---- Preconditions and the request road ---------------------------------------------------------------------

void TClientConnection::RequireActive() const {
  // The checks nest: RequireOpen calls RequireLoggedIn, which calls RequireActive. The message
  // therefore names the earliest missing step.
  if (!FActive) throw OXNException("TConnection: połączenie jest zamknięte.");
}

void TClientConnection::RequireLoggedIn() const {
  RequireActive();
  if (!FLoggedIn) throw OXNException("TConnection: nie zalogowany.");
}

void TClientConnection::RequireOpen() const {
  RequireLoggedIn();
  if (!FDatabaseOpened) throw OXNException("TConnection: nie otwarto bazy danych.");
}

// Once the engine is started, the message comes from the pool, and the deleter gives it back to
// the pool. Before that, a plain heap message is used. Either way, the message asks for an answer.
OXNMessagePtr TClientConnection::NewMessage(uint8_t code) const {
  OXNMessagePtr message;
  if (EngineStarted()) {
    TMessagesPool& pool = MessagesPool();
    message = OXNMessagePtr(pool.Get("TConnection"), OXNMessageDeleter(&pool));
  } else {
    message = OXNMessagePtr(new OXNMessage);
  }
  message->SetCode(code);
  message->SetNeedAnswer(true);
  return message;
}

// One write and one read on the request channel, with nothing in between, so the replies come back
// in the order the caller sent the requests.
OXNMessagePtr TClientConnection::Exchange(OXNMessage& request) {
  request.SetNeedAnswer(true);
  try {
    WriteMessage(*FRequestStream, request);
  } catch (const std::exception&) {
    // After a write failure, every later Require check throws until the next Open.
    FActive = false;
    throw OXNConnectionClosed(kConnectionClosedText);
  }
  OXNMessagePtr reply = NewMessage(0);
  try {
    ReadMessage(*FRequestStream, *reply, FReceiveBuffer);
  } catch (const OXNConnectionClosed&) {
    // RecordResponse(nullptr) leaves code 1 and empty texts. A caller that reads the last response
    // after a broken read therefore never sees the previous reply's values.
    FActive = false;
    RecordResponse(nullptr);
    throw;
  } catch (const std::exception& e) {
    // Damaged framing: the channel cannot be read on.
    FActive = false;
    RecordResponse(nullptr);
    // Any other read error leaves the stream position unknown. It is raised as a closed
    // connection, with the cause appended.
    throw OXNConnectionClosed(std::string(kConnectionClosedText) + " (" + e.what() + ")");
  }
  RecordResponse(reply.get());
  return reply;
}

// All four fields are reset first, so nothing from an earlier reply survives. Code 1 stands when
// there was no reply. FLastResponseMessage is set afterwards by Command, not here.
void TClientConnection::RecordResponse(const OXNMessage* reply) {
  FLastResponseCode = 1;
  FLastResponseSource.clear();
  FLastResponseDescription.clear();
  FLastResponseMessage.reset();
  if (reply == nullptr) return;
  FLastResponseCode = reply->Code();
  FLastResponseSource = reply->ErrorSource();
  FLastResponseDescription = reply->ErrorDescription();
}

// The reply's code is not checked here. Login, OpenDatabase and the others read FLastResponseCode
// afterwards; commands that do not check it leave that to their caller.
void TClientConnection::Command(uint8_t code, const std::function<void(OXNParams&)>& fill) {
  OXNMessagePtr request = NewMessage(code);
  if (fill) fill(request->Params());
  OXNMessagePtr reply = Exchange(*request);
  FLastResponseMessage = std::move(reply);
}

// ---- Connection ---------------------------------------------------------------------------------------------

void TClientConnection::Open(const std::string& serverName) {
  // Reopening closes first, which logs out, stops the old events thread and releases both sockets.
  if (FActive) Close();
  FServerName = serverName;
  FFailure = false;
  try {
    // Both the connect and the greeting read are bounded by FOpenTimeout.
    FRequestSocket = ConnectTcp(serverName, FRequestPort, FOpenTimeout);
    uint8_t bytes[OXNProtocol::kGreetingSize];
    // A short or late greeting, or a wrong magic value, ends in the catch below and is reported as
    // kOpenFailed.
    if (!ReadWithin(FRequestSocket, bytes, sizeof bytes, FOpenTimeout)) throw OXNOpenException(kOpenFailed);
    const TGreeting greeting = TGreeting::Decode(bytes);
    if (greeting.Magic != OXNProtocol::kGreetingMagic) throw OXNOpenException(kOpenFailed);
    // The version is stored before the check, so a caller can still read what an obsolete server
    // reported.
    FServerVersion = greeting.Version;
    if (greeting.Version < OXNProtocol::kProtocolVersion) throw OXNObsoleteServerException(kObsoleteServerText);
    FConnectionID = greeting.ConnectionID;
    FRequestStream = std::make_unique<TSocketStream>(FRequestSocket);
    // The events channel is opened only after a valid greeting. Its first bytes are the encoded
    // connection ID taken from that greeting.
    FEventsSocket = ConnectTcp(serverName, FEventsPort, FOpenTimeout);
    const auto id = EncodeConnectionID(FConnectionID);
    TSocketStream events(FEventsSocket);
    events.WriteAll(id.data(), id.size());
    // FActive is set before the thread starts, so events queued at once find an active connection.
    FActive = true;
    StartEvents();
  } catch (const std::exception& e) {
    // Undoes whatever part of Open succeeded. StopEvents tests FEventLink and joinable, so it does
    // nothing when no thread was started.
    StopEvents();
    FActive = false;
    FRequestStream.reset();
    FRequestSocket.Close();
    FEventsSocket.Close();
    // Only the obsolete-server exception passes through. Every other failure becomes the same
    // OXNOpenException.
    if (dynamic_cast<const OXNObsoleteServerException*>(&e) != nullptr) throw;
    throw OXNOpenException(kOpenFailed);
  }
}

void TClientConnection::Close() {
  // Returns at once when nothing is open or running, so repeated calls and the destructor after a
  // failed Open do nothing.
  if (!FActive && !FEventsThread.joinable() && !FRequestSocket.Valid()) return;
  // Logged out while the event channel is still bound: the server drops a connection at once when its
  // event channel closes, and the logout would meet a closed channel.
  try {
    Logout();
  } catch (const std::exception&) {
    // The server may be gone already; the connection closes all the same.
  }
  // Events stop before the request socket goes down, so the events thread cannot report a lost
  // connection during an orderly close.
  StopEvents();
  FActive = false;
  FLoggedIn = false;
  FDatabaseOpened = false;
  FRequestSocket.Shutdown();
  FRequestStream.reset();
  FRequestSocket.Close();
}

void TClientConnection::Login(const std::string& user, const std::string& password) {
  RequireActive();
  Command(OXNRequest::Login, [&](OXNParams& p) {
    p.AddAnsiString("User", user);
    p.AddAnsiString("Password", password);
    // The server receives this host's name, cut to 16 characters.
    p.AddAnsiString("SystemName", SystemName());
  });
  // Only reply 0 logs in.
  if (FLastResponseCode == OXNReply::LoginFailed) throw OXNLoginFailedException(kLoginFailedText);
  // Any other nonzero code throws with the server's description. Only OK sets FLoggedIn.
  if (FLastResponseCode != OXNReply::OK) throw OXNLoginFailedException(FLastResponseDescription);
  FLoggedIn = true;
  FUser = user;
}

void TClientConnection::Logout() {
  // A connection that never logged in sends no logout, so Close on it sends nothing.
  if (!FLoggedIn) return;
  CloseDatabase();
  // With the channel down, no request is sent, but the local state is still cleared.
  if (FActive) Command(OXNRequest::Logout);
  FLoggedIn = false;
  FDatabaseOpened = false;
  FUser.clear();
}

void TClientConnection::GetServerVersion(int& major, int& minor) {
  RequireActive();
  Command(OXNRequest::GetServerVersion);
  // A refusal (before login) carries no version: the server's text is raised.
  if (FLastResponseMessage->Code() != OXNReply::OK) throw OXNException(FLastResponseMessage->ErrorDescription());
  const OXNParams& params = FLastResponseMessage->Params();
  major = params.GetInteger("Major");
  minor = params.GetInteger("Minor");
}

void TClientConnection::SetCompressionLevel(OXNCompressionLevel /*level*/) {
  // Nodes travel plain: the level sent is crlNone whatever is asked.
  OXNParams params;
  // The requested level is ignored.
  params.AddEnum("CL", crlNone);
  ExecuteCommand("SCL", &params);
  FCompressionLevel = crlNone;
}

void TClientConnection::ExecuteCommand(const std::string& command, const OXNParams* params) {
  RequireActive();
  Command(OXNRequest::ExecuteCommand, [&](OXNParams& p) {
    p.AddAnsiString("Command", command);
    // The caller's params are appended after the command name.
    if (params != nullptr) p.Append(*params);
  });
}

// ---- Databases and users ------------------------------------------------------------------------------------

TClientDBTree* TClientConnection::OpenDatabase(const std::string& name, bool createIfMissing, int preloadLevel) {
  RequireLoggedIn();
  // Any open database is closed first, so at most one is open at a time.
  CloseDatabase();
  Command(OXNRequest::OpenDatabase, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
  // Only reply 0 opens.
  if (FLastResponseCode == OXNReply::OpenFailed) {
    // With createIfMissing, the database is created with an empty path, so no Path is sent. The
    // open is then retried once with createIfMissing false and preload 0, so a second failure
    // throws instead of looping.
    if (!createIfMissing) throw OXNUnknownDatabaseException(kUnknownDatabaseText);
    CreateDatabase(name, "");
    return OpenDatabase(name, false, 0);
  }
  if (FLastResponseCode != OXNReply::OK) throw OXNOpenException(FLastResponseDescription);
  FDatabaseName = name;
  FDatabaseOpened = true;
  // The tree keeps a pointer to this connection, and CloseDatabase releases it before the close
  // request is sent.
  FDatabase = std::make_unique<TClientDBTree>(this, preloadLevel);
  return FDatabase.get();
}

TClientDBTree* TClientConnection::OpenLocalDatabase(const std::string& path) {
  RequireLoggedIn();
  CloseDatabase();
  Command(OXNRequest::OpenLocalDatabase, [&](OXNParams& p) { p.AddAnsiString("Path", path); });
  if (FLastResponseCode != OXNReply::OK) throw OXNOpenException(FLastResponseDescription);
  FDatabaseName = path;
  FDatabaseOpened = true;
  FDatabase = std::make_unique<TClientDBTree>(this, 0);
  return FDatabase.get();
}

void TClientConnection::CloseDatabase() {
  // With the connection up and nothing open, nothing is sent. With the connection down, the tree
  // and the name are still dropped locally.
  if (FActive && !FDatabaseOpened) return;
  FDatabase.reset();
  if (FActive && FDatabaseOpened) Command(OXNRequest::CloseDatabase);
  FDatabaseName.clear();
  FDatabaseOpened = false;
}

std::vector<std::string> TClientConnection::ListDatabases() {
  RequireLoggedIn();
  Command(OXNRequest::ListDatabases);
  std::vector<std::string> names;
  // A refused list gives an empty vector, not an exception.
  if (FLastResponseCode != OXNReply::OK) return names;
  TVXAnsiStringList list;
  FLastResponseMessage->Params().GetStringList("Databases", list);
  for (int i = 0; i < list.Count(); ++i) names.push_back(list[i]);
  return names;
}

void TClientConnection::CreateDatabase(const std::string& name, const std::string& path) {
  RequireLoggedIn();
  Command(OXNRequest::CreateDatabase, [&](OXNParams& p) {
    p.AddAnsiString("Name", name);
    if (!path.empty()) p.AddAnsiString("Path", path);
  });
}

void TClientConnection::AttachDatabase(const std::string& name, const std::string& path) {
  RequireLoggedIn();
  Command(OXNRequest::AttachDatabase, [&](OXNParams& p) {
    p.AddAnsiString("Name", name);
    if (!path.empty()) p.AddAnsiString("Path", path);
  });
}

void TClientConnection::DetachDatabase(const std::string& name) {
  RequireLoggedIn();
  // Detaching the database this connection has open is refused locally. Any other name goes to the
  // server.
  if (FDatabaseOpened && FDatabaseName == name) {
    throw OXNException("TConnection.DetachDatabase: can't detach database \"" + name + "\".");
  }
  Command(OXNRequest::DetachDatabase, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
}

void TClientConnection::TakeDatabaseOffline(const std::string& name) {
  RequireLoggedIn();
  // Taking the database that is open here offline is refused before any request is sent.
  if (FDatabaseOpened && FDatabaseName == name) {
    throw OXNException("TConnection.TakeDatabaseOffline: can't take database \"" + name + "\" offline.");
  }
  Command(OXNRequest::TakeDatabaseOffline, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
}

void TClientConnection::DropDatabase(const std::string& name) {
  RequireLoggedIn();
  // Dropping the database that is open here is refused before any request is sent.
  if (FDatabaseOpened && FDatabaseName == name) {
    throw OXNException("TConnection.DropDatabase: can't drop database \"" + name + "\".");
  }
  Command(OXNRequest::DropDatabase, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
}

void TClientConnection::BringDatabaseOnline(const std::string& name) {
  RequireLoggedIn();
  Command(OXNRequest::BringDatabaseOnline, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
}

void TClientConnection::AddUser(const std::string& name, const std::string& password) {
  RequireLoggedIn();
  Command(OXNRequest::AddUser, [&](OXNParams& p) {
    p.AddAnsiString("Name", name);
    p.AddAnsiString("Password", password);
  });
}

void TClientConnection::RemoveUser(const std::string& name) {
  RequireLoggedIn();
  Command(OXNRequest::RemoveUser, [&](OXNParams& p) { p.AddAnsiString("Name", name); });
}

// ---- The node cache's requests -------------------------------------------------------------------------------

OXNMessagePtr TClientConnection::LoadNodes(const std::vector<TGUID>& ids, const OXNParams* params,
                                           bool ignoreNodeNotFound) {
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::LoadNodes);
  AddIDs(request->Params(), "IDs", ids);
  // The caller's params win: the default IgnoreNodeNotFound is added only when they lack it,
  // before they are appended.
  if (params == nullptr || !params->Exists("IgnoreNodeNotFound")) {
    request->Params().AddBoolean("IgnoreNodeNotFound", ignoreNodeNotFound);
  }
  if (params != nullptr) request->Params().Append(*params);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::LoadRootNodes(const OXNParams* params) {
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::LoadRootNodes);
  if (params != nullptr) request->Params().Append(*params);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::LoadBlobField(const OXNParams& params) {
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::LoadBLOBField);
  request->Params().Append(params);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::LoadNodesByPath(const std::string& path, const OXNParams& params,
                                                 bool ignoreNodeNotFound) {
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::LoadNodes);
  request->Params().AddAnsiString("Path", path);
  if (!params.Exists("IgnoreNodeNotFound")) request->Params().AddBoolean("IgnoreNodeNotFound", ignoreNodeNotFound);
  request->Params().Append(params);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::FreeNodes(const std::vector<TGUID>& ids) {
  // With the connection down, this returns nullptr without a request, so releasing nodes after a
  // failure does not throw.
  if (!FActive) return nullptr;
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::FreeNodes);
  AddIDs(request->Params(), "IDs", ids);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::Lock(const std::vector<TVID>& vids) {
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::Lock);
  // The VIDs are sent as one raw block, like AddIDs, tagged as a VID collection.
  request->Params().AddData("VIDs", vids.data(), vids.size() * sizeof(TVID), ftVIDCollection);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::UnLock(const std::vector<TGUID>& ids) {
  // Returns nullptr when inactive, before RequireOpen could throw.
  if (!FActive) return nullptr;
  RequireOpen();
  OXNMessagePtr request = NewMessage(OXNRequest::Unlock);
  AddIDs(request->Params(), "IDs", ids);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::ApplyUpdates(TDataPacket& packet, bool unlock) {
  // Sends no request when inactive. Unlike the loads, it does not check RequireOpen.
  if (!FActive) return nullptr;
  OXNMessagePtr request = NewMessage(OXNRequest::Update);
  OXN::AddDataPacket(request->Params(), "DataPacket", packet);
  request->Params().AddBoolean("Unlock", unlock);
  return Exchange(*request);
}

OXNMessagePtr TClientConnection::SendRequest(OXNMessage& message) {
  if (!FActive) return nullptr;
  // Whatever code the caller set is overwritten with Update.
  message.SetCode(OXNRequest::Update);
  return Exchange(message);
}

// ---- Events --------------------------------------------------------------------------------------------------

void TClientConnection::StartEvents() {
  // Each Open gets a fresh link. The thread holds its own shared_ptr copy, so the link outlives
  // this connection for any work still queued.
  FEventLink = std::make_shared<TEventLink>();
  FEventLink->Connection = this;
  FEventsThread = std::thread([this, link = FEventLink] { ReadEvents(link); });
}

void TClientConnection::StopEvents() {
  if (FEventLink) {
    {
      TMutexLock guard(FEventLink->Lock);
      FEventLink->Closing = true;
    }
    FEventLink->Changed.notify_all();
    // This runs on the GUI thread, so queued work that runs later finds nullptr and does not call
    // in.
    FEventLink->Connection = nullptr;
  }
  // Shutdown unblocks the thread's pending read so the join can return. The thread then sees
  // Closing and exits without reporting a lost connection.
  FEventsSocket.Shutdown();
  if (FEventsThread.joinable()) FEventsThread.join();
  FEventsSocket.Close();
  FEventLink.reset();
}

void TClientConnection::ReadEvents(std::shared_ptr<TEventLink> link) {
  // Reads FEventsSocket, which StopEvents closes only after the join.
  TSocketStream stream(FEventsSocket);
  std::vector<uint8_t> buffer;
  for (;;) {
    // Each event gets a fresh message, because the queued work keeps it after the loop moves on.
    auto event = std::make_shared<OXNMessage>();
    try {
      ReadMessage(stream, *event, buffer);
    } catch (const std::exception&) {
      // The channel broke: reported once, on the GUI thread, unless Close broke it.
      if (!link->IsClosing()) {
        Dispatcher().Queue([link] {
          if (!link->IsClosing() && link->Connection != nullptr) link->Connection->ConnectionLost();
        });
      }
      return;
    }
    if (link->IsClosing()) return;
    // Other event codes are skipped without any wait.
    if (event->Code() != OXNEvent::NodesUpdated && event->Code() != OXNEvent::NodesLocked) continue;
    // If Dispatched reads 4 here, the wait below ends when the queued work raises it to 5.
    uint64_t handled = 0;
    {
      TMutexLock guard(link->Lock);
      handled = link->Dispatched;
    }
    Dispatcher().Queue([link, event] {
      if (!link->IsClosing() && link->Connection != nullptr) link->Connection->DispatchEvent(*event);
      {
        TMutexLock guard(link->Lock);
        // The count rises even when the connection is gone, so the waiting thread never hangs.
        ++link->Dispatched;
      }
      link->Changed.notify_all();
    });
    // Waits for the GUI thread to handle the event (so events reach the cache one by one, between
    // requests), or for Close.
    TMutexLock guard(link->Lock);
    link->Changed.wait(guard.Native(), [&]() KV_REQUIRES(link->Lock) {
      return link->Closing || link->Dispatched > handled;
    });
    // After Close, the thread reads no further.
    if (link->Closing) return;
  }
}

void TClientConnection::DispatchEvent(const OXNMessage& event) {
  // Events that arrive while no database is open are dropped.
  if (!FDatabase) return;
  if (event.Code() == OXNEvent::NodesUpdated) {
    // A notice the cache cannot merge (a node it cannot load meanwhile, a damaged record) is reported and
    // its nodes are read afresh, never served stale.
    FDatabase->MergeUpdateNotice(event);
    return;
  }
  try {
    // A failure here is caught and only warned about, so it never reaches the dispatcher.
    FDatabase->NodesLocked(event);
  } catch (const std::exception& e) {
    // The lock table misses this notice: reported; the server checks every lock again when it is taken.
    Warning("TConnection", std::string("nie scalono zawiadomienia serwera o blokadach: ") + e.what());
  }
}

void TClientConnection::ConnectionLost() {
  // FFailure makes the handler run at most once per Open, which resets it.
  if (FFailure) return;
  FFailure = true;
  if (FOnConnectionClosed) FOnConnectionClosed(*this);
}

}  // namespace kv
