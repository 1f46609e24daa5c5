// The node cache's backends (DBTreeBackends.h): each X operation forwarded to a client connection, or to
// a page file opened in this process, with the replies kept until the next request.
#include "nodesets/DBTreeBackends.h"

#include <filesystem>

#include "engine/DataPacket.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"

namespace kv {

namespace {

// Lets storage calls that take params by reference accept a null pointer: null yields one
// function-local empty OXNParams, built on first use and shared by every call.
const OXNParams& ParamsOrEmpty(const OXNParams* params) {
  static const OXNParams empty;
  return params ? *params : empty;
}

}  // namespace

// ---- TClientDBTree ----------------------------------------------------------------------------------------------

TClientDBTree::TClientDBTree(TConnection* connection, int preloadLevel) : FConnection(connection) {
  LoadRootNodes(nullptr, preloadLevel);
}

TClientDBTree::~TClientDBTree() { DestroyCache(); }

// Every X method goes through here, so after SetConnection(nullptr) a request throws with the
// caller's own text instead of dereferencing null.
TConnection& TClientDBTree::Require(const char* text) const {
  if (!FConnection) throw OXNException(text);
  return *FConnection;
}

// The reply lives in FLastReply, so the returned raw pointer stays valid until the next request
// replaces it. The previous reply is destroyed at that moment, so callers must not hold a reply
// across requests.
OXNMessage* TClientDBTree::Keep(OXNMessagePtr reply) {
  FLastReply = std::move(reply);
  return FLastReply.get();
}

OXNMessage* TClientDBTree::XLoadNodes(const std::vector<TGUID>& ids, const OXNParams* params) {
  // The client always asks the connection to ignore missing nodes, whereas the local backend
  // passes false to its storage.
  return Keep(Require("TClientDBTree.XLoadNodes: not connected to server.").LoadNodes(ids, params, true));
}

OXNMessage* TClientDBTree::XLoadRootNodes(const OXNParams* params) {
  return Keep(Require("TClientDBTree.XLoadRootNodes: not connected to server.").LoadRootNodes(params));
}

OXNMessage* TClientDBTree::XLoadBlobField(const OXNParams& params) {
  return Keep(Require("TClientDBTree.XLoadBlobField: nie połączony z serwerem.").LoadBlobField(params));
}

OXNMessage* TClientDBTree::XLoadNodes(const std::string& path, const OXNParams& params) {
  return Keep(Require("TClientDBTree.XLoadNodes: nie połączony z serwerem.").LoadNodesByPath(path, params, true));
}

void TClientDBTree::XFreeNodes(const std::vector<TGUID>& ids) {
  // The reply is kept even though nothing returns it, so the previous reply is released just as
  // for any other request.
  Keep(Require("TClientDBTree.XFreeNodes: not connected to server.").FreeNodes(ids));
}

OXNMessage* TClientDBTree::XLockNodes(const std::vector<TVID>& vids) {
  return Keep(Require("TClientDBTree.XLockNodes: not connected to server.").Lock(vids));
}

OXNMessage* TClientDBTree::XUnlockNodes(const std::vector<TGUID>& ids) {
  return Keep(Require("TClientDBTree.XUnlockNodes: not connected to server.").UnLock(ids));
}

OXNMessage* TClientDBTree::XApplyUpdates(TDataPacket& packet, bool unlock) {
  return Keep(Require("TClientDBTree.XApplyUpdates: not connected to server.").ApplyUpdates(packet, unlock));
}

OXNMessage* TClientDBTree::XApplyUpdates(OXNMessage& message) {
  return Keep(Require("TClientDBTree.XApplyUpdates: not connected to server.").SendRequest(message));
}

// Unlike Require, this also counts a connection that exists but is inactive or failed as not
// connected.
bool TClientDBTree::XConnected() { return FConnection && FConnection->Active() && !FConnection->Failed(); }

void TClientDBTree::XGetServerVersion(int& major, int& minor) {
  Require("TClientDBTree.XGetServerVersion: not connected to server.").GetServerVersion(major, minor);
}

// ---- TServerDBTree ------------------------------------------------------------------------------------------------

TServerDBTree::TServerDBTree(std::string databasesFolder) : FDatabasesFolder(std::move(databasesFolder)) {}

// The kept replies go first, then the cached nodes, and the page file last, closed only when one
// is open.
TServerDBTree::~TServerDBTree() {
  FLastResponseMessage.reset();
  FGrantedLockReply.reset();
  DestroyCache();
  if (FStorage) ReleaseToServer();
}

void TServerDBTree::OpenDatabase(const std::string& databaseName) {
  // Example: folder "data" and name "sales" give "data/sales.oxn", joined with the platform's
  // separator.
  const std::string path = (std::filesystem::path(FDatabasesFolder) / (databaseName + ".oxn")).string();
  OpenStorage(databaseName, path);
}

void TServerDBTree::OpenLocalDatabase(const std::string& databasePath) {
  // The database name is the file name without folder or extension: "/x/sales.oxn" gives "sales".
  OpenStorage(std::filesystem::path(databasePath).stem().string(), databasePath);
}

void TServerDBTree::OpenStorage(const std::string& databaseName, const std::string& databasePath) {
  // Closing first empties the cache of the previous database's nodes before the new storage is
  // attached. IsNodeHeld therefore never reports a node from the old file to the new one.
  CloseDatabase();
  // The tree passes itself as the storage's host, so the storage can ask IsNodeHeld.
  FStorage = std::make_unique<TStorageTree>(databaseName, databasePath, this);
  LoadRootNodes();
}

void TServerDBTree::CloseDatabase() {
  // With nothing open this returns at once, so a second call does nothing.
  if (!FStorage) return;
  CloseCache();
  ReleaseToServer();
}

void TServerDBTree::ReleaseToServer() { FStorage.reset(); }

TStorageTree& TServerDBTree::Require(const char* text) const {
  if (!FStorage) throw OXNException(text);
  return *FStorage;
}

OXNMessage* TServerDBTree::Keep(OXNMessagePtr reply) {
  // When the last reply is the shared granted-lock reply, it is moved aside rather than destroyed,
  // so the next granted lock can reuse it.
  if (FLastIsGrantedLock) {
    FGrantedLockReply = std::move(FLastResponseMessage);
    FLastIsGrantedLock = false;
  }
  FLastResponseMessage = std::move(reply);
  // For a null reply the code becomes 1 and the call throws. The previous reply is already gone,
  // so LastResponseMessage is then null.
  if (!FLastResponseMessage) {
    FLastResponseCode = 1;
    throw OXNException("Brak odpowiedzi z serwera.");
  }
  FLastResponseCode = FLastResponseMessage->Code();
  return FLastResponseMessage.get();
}

std::string TServerDBTree::LastResponseSource() const {
  // Checking Exists first makes a reply without the field give an empty string.
  if (!FLastResponseMessage || !FLastResponseMessage->Params().Exists("ErrorSource")) return {};
  return FLastResponseMessage->ErrorSource();
}

std::string TServerDBTree::LastResponseDescription() const {
  if (!FLastResponseMessage || !FLastResponseMessage->Params().Exists("ErrorDescription")) return {};
  return FLastResponseMessage->ErrorDescription();
}

OXNMessage* TServerDBTree::XLoadNodes(const std::vector<TGUID>& ids, const OXNParams* params) {
  TStorageTree& storage = Require("TServerDBTree.XLoadNodes: open database first.");
  return Keep(storage.LoadNodes(ids, ParamsOrEmpty(params), false));
}

OXNMessage* TServerDBTree::XLoadRootNodes(const OXNParams* params) {
  TStorageTree& storage = Require("TServerDBTree.XLoadRootNodes: open database first.");
  return Keep(storage.LoadRootNodes(ParamsOrEmpty(params)));
}

OXNMessage* TServerDBTree::XLoadBlobField(const OXNParams& params) {
  TStorageTree& storage = Require("TServerDBTree.XLoadBlobField: baza danych nie jest otwarta.");
  return Keep(storage.LoadBlobField(params));
}

OXNMessage* TServerDBTree::XLoadNodes(const std::string& path, const OXNParams& params) {
  TStorageTree& storage = Require("TServerDBTree.XLoadNodes: baza danych nie jest otwarta.");
  // One params set carries "Path" first, followed by the caller's params appended after it.
  OXNParams request;
  request.AddAnsiString("Path", path);
  request.Append(params);
  return Keep(storage.LoadNodesByPath(request));
}

void TServerDBTree::XFreeNodes(const std::vector<TGUID>& ids) {
  TStorageTree& storage = Require("TServerDBTree.XFreeNodes: open database first.");
  Keep(storage.FreeNodes(ids));
}

OXNMessage* TServerDBTree::XLockNodes(const std::vector<TVID>& vids) {
  TStorageTree& storage = Require("TServerDBTree.XLockNodes: open database first.");
  // The storage's typed lock: a granted one is answered by the OK reply the tree keeps for it, the same a
  // request gets; building one per lock (a pooled message with two texts) cost a third of locking a node.
  TLockResult result;
  try {
    result = storage.LockNodes(vids);
  } catch (const EStorageError& e) {
    // Storage errors come back as a kept error reply, not as an exception.
    return Keep(TBaseStorageTree::CreateErrorReply(e.Code(), e.Source(), e.Text()));
  }
  // A refused lock gets a freshly built reply every time.
  if (!result.Granted()) return Keep(TBaseStorageTree::LockReply(result));
  // Consecutive granted locks return the same message without calling Keep, so LastResponseCode
  // stays unchanged.
  if (FLastIsGrantedLock) return FLastResponseMessage.get();
  // Only the first grant builds a reply; later grants take back the one Keep set aside. Trace: a
  // lock stores R as the last reply; an apply then moves R into FGrantedLockReply; the next lock
  // moves R back.
  OXNMessagePtr granted = FGrantedLockReply ? std::move(FGrantedLockReply) : TBaseStorageTree::LockReply(result);
  OXNMessage* kept = Keep(std::move(granted));
  // The flag is set only after Keep, because Keep would otherwise move this very reply straight
  // into FGrantedLockReply.
  FLastIsGrantedLock = true;
  return kept;
}

OXNMessage* TServerDBTree::XUnlockNodes(const std::vector<TGUID>& ids) {
  TStorageTree& storage = Require("TServerDBTree.XUnlockNodes: open database first.");
  return Keep(storage.UnLock(ids));
}

OXNMessage* TServerDBTree::XApplyUpdates(TDataPacket& packet, bool unlock) {
  TStorageTree& storage = Require("TServerDBTree.XApplyUpdates: open database first.");
  // The storage takes the packet as it is: the request message would only copy it in and out again.
  TUpdateOptions options;
  options.Unlock = unlock;
  // The base tree's recovery setting travels with every local apply.
  options.RecoveryMode = RecoveryMode();
  return Keep(storage.ApplyUpdates(packet, options));
}

OXNMessage* TServerDBTree::XApplyUpdates(OXNMessage& message) {
  TStorageTree& storage = Require("TServerDBTree.XApplyUpdates: open database first.");
  // Only the message's params reach the storage.
  return Keep(storage.ApplyUpdates(message.Params()));
}

void TServerDBTree::XGetServerVersion(int& major, int& minor) {
  // Reports 1.0 without asking anything, since no server stands between the tree and the file.
  major = 1;
  minor = 0;
}

}  // namespace kv
