// The database server's request handlers: the reply to one request of the thread's current connection,
// dispatched on the code's low 7 bits, with the login and administrator checks in front (Server.h,
// safety note 1). Every failure becomes a reply; nothing escapes a request. A handler's failure is also
// recorded through the warnings channel (core/Warnings.h) with the request, the message and the peer.
#include <exception>
#include <vector>

#include "core/Text.h"
#include "core/Warnings.h"
#include "engine/GUIDCollection.h"
#include "engine/OXNExcept.h"
#include "engine/OXNParams.h"
#include "server/Server.h"
#include "server/ServerConnection.h"
#include "storage/StorageTree.h"
#include "vx/VXAnsiStrings.h"

namespace kv {

namespace {

// What a request needs before its handler runs.
enum class TAccess { Anyone, LoggedIn, Administrator };

// One entry per request code, produced by InfoOf; ProcessMessage and Dispatch each look it up, and
// its Source names the server's reply, the failure text and the warning alike.
struct THandlerInfo {
  const char* Source;   // ErrorSource of the server's own replies
  uint8_t FailureCode;  // the reply to a failure of the handler
  TAccess Access;
};

// Maps a request code, already cut to its low 7 bits, to its entry. An unknown code gets access
// Anyone, so it passes the checks in ProcessMessage and reaches Dispatch's default branch, which
// answers UnknownRequest. CloseDatabase, Disconnect and Logout are also Anyone, so a client that
// is not logged in can still end its session.
THandlerInfo InfoOf(uint8_t code) {
  switch (code) {
    // A Login that throws replies LoginFailed, the same code a refused password gets in Dispatch.
    case OXNRequest::Login: return {"OXNServer.Login", OXNReply::LoginFailed, TAccess::Anyone};
    case OXNRequest::OpenDatabase: return {"OXNServer.OpenDatabase", OXNReply::OpenFailed, TAccess::LoggedIn};
    case OXNRequest::CloseDatabase: return {"OXNServer.CloseDatabase", OXNReply::InternalError, TAccess::Anyone};
    case OXNRequest::ListDatabases:
      return {"OXNServer.ProcessListDatabases", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::ExecuteCommand:
      return {"OXNServer.ProcessExecuteCommand", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::LoadNodes: return {"OXNServer.LoadNodes", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::FreeNodes: return {"OXNServer.FreeNodes", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::Lock: return {"OXNServer.Lock", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::Unlock: return {"OXNServer.Unlock", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::Update: return {"OXNServer.Update", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::LoadRootNodes: return {"OXNServer.LoadRootNodes", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::Disconnect: return {"OXNServer.Disconnect", OXNReply::InternalError, TAccess::Anyone};
    case OXNRequest::LoadBLOBField:
      return {"OXNServer.ProcessLoadBLOBField", OXNReply::InternalError, TAccess::LoggedIn};
    case OXNRequest::Logout: return {"OXNServer.Logout", OXNReply::LoginFailed, TAccess::Anyone};
    case OXNRequest::CreateDatabase:
      return {"OXNServer.CreateDatabase", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::AttachDatabase:
      return {"OXNServer.AttachDatabase", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::DetachDatabase:
      return {"OXNServer.DetachDatabase", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::TakeDatabaseOffline:
      return {"OXNServer.TakeDatabaseOffline", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::BringDatabaseOnline:
      return {"OXNServer.BringDatabaseOnline", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::DropDatabase:
      return {"OXNServer.DropDatabase", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::GetDatabaseInfo:
      return {"OXNServer.GetDatabaseInfo", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::OpenLocalDatabase:
      return {"OXNServer.OpenLocalDatabase", OXNReply::OpenFailed, TAccess::LoggedIn};
    case OXNRequest::AddUser: return {"OXNServer.AddUser", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::RemoveUser: return {"OXNServer.RemoveUser", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::GetUserInfo: return {"OXNServer.GetUserInfo", OXNReply::InternalError, TAccess::Administrator};
    case OXNRequest::GetServerVersion:
      return {"OXNServer.ProcessGetServerVersion", OXNReply::InternalError, TAccess::LoggedIn};
    default: return {"TConnection.ProcessMessage", OXNReply::UnknownRequest, TAccess::Anyone};
  }
}

// Every reply, including a plain OK with an empty description, is built by the store's error-reply
// factory from a code, a source and a description.
OXNMessagePtr Reply(uint8_t code, std::string_view source, std::string_view description) {
  return TBaseStorageTree::CreateErrorReply(code, source, description);
}

// Copies the named GUID collection into a vector in collection order; an empty collection gives an
// empty vector.
std::vector<TGUID> IDsParam(const OXNParams& params, std::string_view name) {
  TGUIDCollection collection;
  params.GetGUIDCollection(name, collection);
  std::vector<TGUID> ids;
  ids.reserve(static_cast<size_t>(collection.Count()));
  for (int32_t i = 0; i < collection.Count(); ++i) ids.push_back(*collection.Get(i));
  return ids;
}

std::vector<TVID> VIDsParam(const OXNParams& params, std::string_view name) {
  TVIDCollection collection;
  params.GetVIDCollection(name, collection);
  return collection.ToVector();
}

// A missing parameter reads as an empty string; for example, a Login without SystemName passes ""
// to Login.
std::string OptionalString(const OXNParams& params, std::string_view name) {
  return params.Exists(name) ? params.GetAnsiString(name) : std::string();
}

// The failure of Source's handler, for the warnings channel: the message and the peer, never the login
// data. A request that carries a password has that value masked wherever the message might repeat it.
void RecordFailure(const char* source, std::string message, const OXNMessage& request,
                   const TServerConnection* connection) {
  // The message is masked before it leaves through Warning, so a password quoted in an exception
  // text is not recorded.
  const OXNParams& params = request.Params();
  if (params.Exists("Password") && params.ValueType("Password") == ftAnsiString) {
    const std::string secret = params.GetAnsiString("Password");
    // An empty password is skipped because find("") would match at every position.
    if (!secret.empty())
      for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
        message.replace(at, secret.size(), "***");
  }
  // The peer comes from PeerText; a request served without a connection is marked with a fixed
  // text instead.
  Warning(source, message + " [" + (connection != nullptr ? connection->PeerText() : "bez połączenia") + "]");
}

// The parameters of a request that name a user, a computer, a database, a field or a path (safety note 4).
std::vector<const char*> NameParams(uint8_t code) {
  // Only these codes are checked for zero bytes; any other code returns an empty list, so
  // RefuseZeroBytes checks nothing for it.
  switch (code) {
    case OXNRequest::Login: return {"User", "SystemName"};
    case OXNRequest::OpenDatabase:
    case OXNRequest::DetachDatabase:
    case OXNRequest::TakeDatabaseOffline:
    case OXNRequest::BringDatabaseOnline:
    case OXNRequest::DropDatabase:
    case OXNRequest::GetDatabaseInfo:
    case OXNRequest::GetUserInfo:
    case OXNRequest::AddUser:
    case OXNRequest::RemoveUser:
    case OXNRequest::LoadBLOBField: return {"Name"};
    case OXNRequest::CreateDatabase:
    case OXNRequest::AttachDatabase: return {"Name", "Path"};
    case OXNRequest::OpenLocalDatabase: return {"Path"};
    case OXNRequest::LoadNodes: return {"Path", "FirstNodePath"};
    default: return {};
  }
}

// A name or path with a zero byte is refused whole: cut at the zero, it would name something else than
// what the checks saw ("a\0/../x").
void RefuseZeroBytes(uint8_t code, const OXNParams& params, const char* source) {
  // Runs in Dispatch before any handler, so a refused name never reaches a store or the file
  // system. The exception goes through ProcessMessage's catch and becomes the code's failure
  // reply.
  for (const char* name : NameParams(code)) {
    // A missing or non-string parameter is skipped here; the handler's own getter then decides
    // what happens.
    if (!params.Exists(name) || params.ValueType(name) != ftAnsiString) continue;
    if (params.GetAnsiString(name).find('\0') != std::string::npos) {
      throw OXNException(std::string(source) + ": parametr \"" + name + "\" zawiera bajt zerowy.");
    }
  }
}

// The open store of the connection, or the handler's "open database first." failure.
std::shared_ptr<TStorageTree> RequireDatabase(TServerConnection& connection, const char* source) {
  // The returned shared pointer keeps the store alive for the whole handler, even if the
  // connection's database is cleared while the handler runs.
  std::shared_ptr<TStorageTree> store = connection.Database();
  if (!store) throw OXNException(std::string(source) + ": open database first.");
  return store;
}

}  // namespace

// Checks run in a fixed order: a connection must exist, then a login unless the code allows
// Anyone, then administrator rights. Only then does Dispatch run. A missing login replies
// LoginFailed and missing rights reply InternalError; neither is recorded as a warning.
OXNMessagePtr OXNServer::ProcessMessage(OXNMessage& request) {
  // The high bit is dropped before lookup; for example, a code of 0x85 is handled as 5.
  const uint8_t code = request.Code() & 0x7F;
  const THandlerInfo info = InfoOf(code);
  TServerConnection* connection = CurrentConnection();
  try {
    // Thrown rather than returned, so it gets the code's failure reply and is recorded through the
    // catch below.
    if (connection == nullptr) throw OXNException(std::string(info.Source) + ": no connection.");
    if (info.Access != TAccess::Anyone && !connection->LoggedIn()) {
      return Reply(OXNReply::LoginFailed, info.Source, std::string(info.Source) + ": login first.");
    }
    if (info.Access == TAccess::Administrator && !connection->Administrator()) {
      return Reply(OXNReply::InternalError, info.Source, std::string(info.Source) + ": administrator rights required.");
    }
    return Dispatch(code, request, *connection);
  } catch (const std::exception& e) {
    const auto* oxn = dynamic_cast<const OXNException*>(&e);
    // The client receives only the message header of an OXNException; the warning gets the full
    // what() text.
    const std::string description = oxn != nullptr ? oxn->MessageHeader() : std::string(e.what());
    // A failure while recording the warning is swallowed, so the reply below is still returned.
    try {
      RecordFailure(info.Source, e.what(), request, connection);
    } catch (const std::exception&) {
      // Recording is best effort (a handler that cannot take the warning): the client's reply comes first.
    }
    // The failure code comes from the entry, so a failed OpenDatabase replies OpenFailed and an
    // unknown code replies UnknownRequest.
    return Reply(info.FailureCode, info.Source, description);
  }
}

// Runs with access already checked by ProcessMessage. Any exception from a handler or a parameter
// getter propagates to ProcessMessage, which turns it into the failure reply.
OXNMessagePtr OXNServer::Dispatch(uint8_t code, OXNMessage& request, TServerConnection& connection) {
  const OXNParams& params = request.Params();
  const THandlerInfo info = InfoOf(code);
  // Zero bytes are refused before the switch, so no branch ever sees a name cut short.
  RefuseZeroBytes(code, params, info.Source);
  switch (code) {
    case OXNRequest::Login: {
      const bool ok = Login(params.GetAnsiString("User"), params.GetAnsiString("Password"),
                            OptionalString(params, "SystemName"));
      return ok ? Reply(OXNReply::OK, info.Source, "") : Reply(OXNReply::LoginFailed, info.Source, "Login failed");
    }
    case OXNRequest::OpenDatabase:
      OpenDatabase(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::CloseDatabase:
      // A client that is not logged in gets OK without anything being closed.
      if (connection.LoggedIn()) CloseDatabase();
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::ListDatabases: {
      OXNMessagePtr reply = Reply(OXNReply::OK, info.Source, "");
      TVXAnsiStringList list;
      for (const std::string& name : ListDatabases()) list.Add(name);
      reply->Params().AddStringList("Databases", list);
      return reply;
    }
    case OXNRequest::ExecuteCommand: {
      // Only the command SCL, compared case-insensitively in ASCII, has an effect; any other
      // command is answered OK and ignored.
      if (UpperCaseAscii(params.GetAnsiString("Command")) == "SCL") {
        const uint16_t level = params.GetEnum("CL");
        // The level is range-checked before the cast, so the connection never holds a compression
        // level above crlMax.
        if (level > crlMax) throw OXNException("OXNServer.ProcessExecuteCommand: nieznany poziom kompresji.");
        connection.SetCompressionLevel(static_cast<OXNCompressionLevel>(level));
      }
      return Reply(OXNReply::OK, info.Source, "");
    }
    case OXNRequest::LoadNodes: {
      std::shared_ptr<TStorageTree> store = RequireDatabase(connection, info.Source);
      // Holding the connection's loading lock keeps its event thread from building update events
      // until these nodes are recorded in LoadedNodes (invariant 2).
      TMutexLock loading(connection.LoadingLock());
      // A request with a Path parameter loads by path, and any IDs it also carries are not read.
      if (params.Exists("Path")) return store->LoadNodesByPath(params);
      return store->LoadNodes(IDsParam(params, "IDs"), params, true);
    }
    case OXNRequest::FreeNodes: {
      std::shared_ptr<TStorageTree> store = RequireDatabase(connection, info.Source);
      TMutexLock loading(connection.LoadingLock());
      return store->FreeNodes(IDsParam(params, "IDs"));
    }
    case OXNRequest::Lock:
      // Lock and Unlock do not take the loading lock; Lock reads versioned IDs (VIDs), while
      // Unlock reads plain IDs.
      return RequireDatabase(connection, info.Source)->Lock(VIDsParam(params, "VIDs"));
    case OXNRequest::Unlock:
      return RequireDatabase(connection, info.Source)->UnLock(IDsParam(params, "IDs"));
    case OXNRequest::Update:
      // Update does not take the loading lock; other connections hear of these changes through the
      // store's broadcast, and this client learns of them from the reply.
      return RequireDatabase(connection, info.Source)->ApplyUpdates(params);
    case OXNRequest::LoadRootNodes: {
      std::shared_ptr<TStorageTree> store = RequireDatabase(connection, info.Source);
      TMutexLock loading(connection.LoadingLock());
      return store->LoadRootNodes(params);
    }
    case OXNRequest::Disconnect:
    case OXNRequest::Logout:
      Logout();
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::LoadBLOBField: {
      std::shared_ptr<TStorageTree> store = RequireDatabase(connection, info.Source);
      TMutexLock loading(connection.LoadingLock());
      return store->LoadBlobField(params);
    }
    case OXNRequest::CreateDatabase: {
      const std::string name = params.GetAnsiString("Name");
      // The stored name and the path from ConfinedPath are passed separately; a missing Path
      // reaches ConfinedPath as an empty string.
      CreateDatabase(name, ConfinedPath(name, OptionalString(params, "Path")));
      return Reply(OXNReply::OK, info.Source, "");
    }
    case OXNRequest::AttachDatabase: {
      const std::string name = params.GetAnsiString("Name");
      AttachDatabase(name, ConfinedPath(name, OptionalString(params, "Path")));
      return Reply(OXNReply::OK, info.Source, "");
    }
    case OXNRequest::DetachDatabase:
      DetachDatabase(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::TakeDatabaseOffline:
      TakeDatabaseOffline(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::BringDatabaseOnline:
      BringDatabaseOnline(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::DropDatabase:
      DropDatabase(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::GetDatabaseInfo:
    case OXNRequest::GetUserInfo:
      // The name is read only so that a request missing it fails through the getter; the reply
      // itself carries no data.
      params.GetAnsiString("Name");
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::OpenLocalDatabase:
      // A file by path is opened for in-process callers only (safety note 1).
      throw OXNException("OXNServer.OpenLocalDatabase: baza danych po ścieżce pliku jest dostępna tylko lokalnie.");
    case OXNRequest::AddUser:
      AddUser(params.GetAnsiString("Name"), params.GetAnsiString("Password"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::RemoveUser:
      RemoveUser(params.GetAnsiString("Name"));
      return Reply(OXNReply::OK, info.Source, "");
    case OXNRequest::GetServerVersion: {
      OXNMessagePtr reply = Reply(OXNReply::OK, info.Source, "");
      reply->Params().AddInteger("Major", OXNProtocol::kServerMajor);
      reply->Params().AddInteger("Minor", OXNProtocol::kServerMinor);
      return reply;
    }
    default:
      // Reached by any code InfoOf does not know; the description carries the masked code, for
      // example "[127]" for a request code of 0xFF.
      return Reply(OXNReply::UnknownRequest, info.Source, "Błędna komenda [" + std::to_string(code) + "].");
  }
}

}  // namespace kv
