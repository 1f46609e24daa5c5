// The two backends of the node cache. TServerDBTree works on a page file opened in this process
// (TStorageTree), so a local database has the same cache, node sets and workspaces as a remote one;
// TClientDBTree forwards every request to a database server through a client connection (TConnection, an
// interface here: the connection itself belongs to the server's client side). The root space makes one or
// the other for each database it opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/OXNMessage.h"
#include "nodesets/DBTree.h"
#include "storage/StorageTree.h"

namespace kv {

// The requests a client connection answers for the node cache. The connection to the database server
// implements it; tests use a fake. Replies are the server's messages (code 0 on success).
class TConnection {
 public:
  virtual ~TConnection() = default;
  virtual bool Active() const = 0;
  virtual bool Failed() const = 0;
  virtual OXNMessagePtr LoadNodes(const std::vector<TGUID>& ids, const OXNParams* params,
                                  bool ignoreNodeNotFound) = 0;
  virtual OXNMessagePtr LoadRootNodes(const OXNParams* params) = 0;
  virtual OXNMessagePtr LoadBlobField(const OXNParams& params) = 0;
  virtual OXNMessagePtr LoadNodesByPath(const std::string& path, const OXNParams& params,
                                        bool ignoreNodeNotFound) = 0;
  virtual OXNMessagePtr FreeNodes(const std::vector<TGUID>& ids) = 0;
  virtual OXNMessagePtr Lock(const std::vector<TVID>& vids) = 0;
  virtual OXNMessagePtr UnLock(const std::vector<TGUID>& ids) = 0;
  virtual OXNMessagePtr ApplyUpdates(TDataPacket& packet, bool unlock) = 0;
  // A prepared request message, sent as it is.
  virtual OXNMessagePtr SendRequest(OXNMessage& message) = 0;
  virtual void GetServerVersion(int& major, int& minor) = 0;
};

// The node cache over a database server. Without a connection every request raises its "not connected"
// text. The last reply is kept until the next request.
class TClientDBTree : public TBaseDBTree {
 public:
  // Keeps the connection (not owned) and loads the roots with PreloadLevel levels of children.
  TClientDBTree(TConnection* connection, int preloadLevel);
  ~TClientDBTree() override;

  TConnection* Connection() const { return FConnection; }
  void SetConnection(TConnection* connection) { FConnection = connection; }

  OXNMessage* XLoadNodes(const std::vector<TGUID>& ids, const OXNParams* params) override;
  OXNMessage* XLoadRootNodes(const OXNParams* params) override;
  OXNMessage* XLoadBlobField(const OXNParams& params) override;
  OXNMessage* XLoadNodes(const std::string& path, const OXNParams& params) override;
  void XFreeNodes(const std::vector<TGUID>& ids) override;
  OXNMessage* XLockNodes(const std::vector<TVID>& vids) override;
  OXNMessage* XUnlockNodes(const std::vector<TGUID>& ids) override;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override;
  OXNMessage* XApplyUpdates(OXNMessage& message) override;
  bool XConnected() override;
  void XGetServerVersion(int& major, int& minor) override;

 private:
  TConnection& Require(const char* text) const;
  OXNMessage* Keep(OXNMessagePtr reply);

  TConnection* FConnection;
  OXNMessagePtr FLastReply;
};

// The node cache over a page file of this process. The tree opens the page file itself (no in-process
// server stands between them) and is the storage's in-process host; OpenDatabase finds a database by name
// in the databases folder given at construction.
class TServerDBTree : public TBaseDBTree, public IStorageHost {
 public:
  explicit TServerDBTree(std::string databasesFolder = {});
  ~TServerDBTree() override;

  // Closes what is open, opens the database "<folder>/<name>.oxn" and loads its roots.
  void OpenDatabase(const std::string& databaseName);
  // The same with the database file given by path.
  void OpenLocalDatabase(const std::string& databasePath);
  // Frees every cached node and gives the database back; nothing when none is open. Node sets and
  // workspaces left open stay on the tree, empty (CloseCache); loading through them raises until a database
  // is opened again.
  void CloseDatabase();
  void CloseLocalDatabase() { CloseDatabase(); }

  TStorageTree* Storage() const { return FStorage.get(); }
  uint8_t LastResponseCode() const { return FLastResponseCode; }
  // "ErrorSource" and "ErrorDescription" of the last reply (empty when it has none), read when asked: a lock
  // or an apply would otherwise decode both texts of every reply that nobody reads.
  std::string LastResponseSource() const;
  std::string LastResponseDescription() const;
  OXNMessage* LastResponseMessage() const { return FLastResponseMessage.get(); }

  OXNMessage* XLoadNodes(const std::vector<TGUID>& ids, const OXNParams* params) override;
  OXNMessage* XLoadRootNodes(const OXNParams* params) override;
  OXNMessage* XLoadBlobField(const OXNParams& params) override;
  OXNMessage* XLoadNodes(const std::string& path, const OXNParams& params) override;
  void XFreeNodes(const std::vector<TGUID>& ids) override;
  OXNMessage* XLockNodes(const std::vector<TVID>& vids) override;
  OXNMessage* XUnlockNodes(const std::vector<TGUID>& ids) override;
  OXNMessage* XApplyUpdates(TDataPacket& packet, bool unlock) override;
  OXNMessage* XApplyUpdates(OXNMessage& message) override;
  bool XConnected() override { return true; }
  void XGetServerVersion(int& major, int& minor) override;

  // IStorageHost: the storage sends no node this cache holds already.
  bool IsNodeHeld(const TGUID& id) override { return IsCached(id); }

 private:
  void OpenStorage(const std::string& databaseName, const std::string& databasePath);
  // Gives the open database back: closes the page file.
  void ReleaseToServer();
  TStorageTree& Require(const char* text) const;
  // The reply becomes the last reply; a missing one raises "Brak odpowiedzi z serwera.".
  OXNMessage* Keep(OXNMessagePtr reply);

  std::string FDatabasesFolder;
  std::unique_ptr<TStorageTree> FStorage;
  uint8_t FLastResponseCode = 0;
  OXNMessagePtr FLastResponseMessage;
  // The reply to a granted lock, kept for the next one while another reply is the last; the last reply is
  // that one while FLastIsGrantedLock.
  OXNMessagePtr FGrantedLockReply;
  bool FLastIsGrantedLock = false;
};

}  // namespace kv
