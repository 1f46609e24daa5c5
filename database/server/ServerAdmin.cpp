// The database server's administration: registered databases (create, attach, detach, offline, online,
// drop, list), users, backups and restores, and the confinement of client-given names and paths to the
// database folder (Server.h).
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/Clock.h"
#include "core/Streams.h"
#include "core/Warnings.h"
#include "engine/OXNExcept.h"
#include "nodesets/DBTreeBackends.h"
#include "nodesets/NodeSet.h"
#include "server/Server.h"
#include "server/ServerClasses.h"
#include "server/ServerDatabases.h"

namespace kv {

namespace {

// Puts the text in double quotes for error messages, so an empty name still shows in the message
// as "".
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Applies the set's changes; a failure cancels them and passes on.
void Apply(TNodeSet& set) {
  // Any failure cancels the pending changes before the same exception is rethrown, so the set
  // holds no half-applied edit when the caller makes its next change.
  try {
    set.ApplyUpdates(true);
  } catch (...) {
    set.CancelUpdates(true);
    throw;
  }
}

// Uses the error_code overload, which does not throw: a missing file or a failed delete is
// ignored, so cleanup never replaces the error being handled.
void RemoveQuietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace

// ---- Paths -----------------------------------------------------------------------------------------------------

std::string OXNServer::DatabaseFilePath(const std::string& name, const std::string& path) const {
  // A path made from the name keeps the whole name ("firma.2024" gives "firma.2024.oxn"), so that two
  // names never share one file; a given path has its extension replaced.
  if (path.empty()) return FDefaultDBPath + name + ".oxn";
  // Only the last extension is replaced: "/data/firma.db" and "/data/firma.2024" both become
  // "/data/firma.oxn", and "/data/firma" gains ".oxn".
  return std::filesystem::path(path).replace_extension(".oxn").string();
}

// Checks the name first, then resolves a given path against FDefaultDBPath, then refuses any
// result outside that folder or equal to the configuration file. It returns the normalized path,
// so the caller uses the same spelling the checks were made on.
std::string OXNServer::ConfinedPath(const std::string& name, const std::string& path) const {
  // The explicit length 3 keeps the zero byte in the set of refused characters; without it the
  // string would end before the zero byte.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw OXNException("OXNServer: nieprawidłowa nazwa bazy danych " + Quoted(name) + ".");
  }
  std::string file;
  if (path.empty()) {
    file = DatabaseFilePath(name, path);
  } else {
    const std::filesystem::path given(path);
    // path is non-empty here, so front() is valid. A leading '/' is tested on its own because a
    // rooted path without a drive is not is_absolute on every platform.
    bool escapes = given.is_absolute() || path.find('\0') != std::string::npos || path.front() == '/';
    // Every element is tested, so "a/../b" is refused even though it would normalize to a path
    // inside the folder.
    for (const auto& part : given) escapes = escapes || part == "..";
    if (escapes) {
      throw OXNException("OXNServer: ścieżka bazy danych " + Quoted(path) + " wykracza poza folder baz danych.");
    }
    // Joined to the folder before the extension is set: "sub/x" with folder "/data/" gives
    // "/data/sub/x.oxn".
    file = DatabaseFilePath(name, (std::filesystem::path(FDefaultDBPath) / given).lexically_normal().string());
  }
  const std::filesystem::path normal = std::filesystem::path(file).lexically_normal();
  const std::filesystem::path config = std::filesystem::path(FConfigFileName).lexically_normal();
  const std::string folder = std::filesystem::path(FDefaultDBPath).lexically_normal().string();
  // A plain string prefix test on the normalized paths: "/data/sub/x.oxn" passes for folder
  // "/data/"; the configuration file's own path is refused even though it lies inside.
  if (normal == config || normal.string().compare(0, folder.size(), folder) != 0) {
    throw OXNException("OXNServer: ścieżka bazy danych " + Quoted(path) + " wykracza poza folder baz danych.");
  }
  return normal.string();
}

// ---- Registered databases ------------------------------------------------------------------------------------

void OXNServer::CreateDatabase(const std::string& name, const std::string& path) {
  // The whole creation runs under FConfigCS, so two creates of one name cannot both pass the
  // existence checks.
  TMutexLock lock(FConfigCS);
  if (FindDatabaseNode(name) != nullptr) {
    throw OXNDatabaseExistsException("OXNServer.CreateDatabase: database exists.");
  }
  const std::string file = DatabaseFilePath(name, path);
  // An existing file is never overwritten, even when no registered database names it.
  if (std::filesystem::exists(file)) {
    throw OXNDatabaseExistsException("OXNServer.CreateDatabase: database file exists.");
  }
  // The store creates the empty page file; it stays open, unused, until the timer closes it.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  FDatabases->Open(name, file);
  FDatabases->Close(name);
  // If the registration fails, the store is released at once and the new file removed, so no file
  // or open store is left behind for an unregistered name.
  try {
    auto* node = TNode::New<OXNSDatabase>(*FDatabasesSet, nullptr, name, FDatabasesNode);
    node->SetAnsiString("Name", name);
    node->SetAnsiString("Path", file);
    Apply(*FDatabasesSet);
  } catch (...) {
    FDatabases->ReleaseNow(name);
    RemoveQuietly(file);
    throw;
  }
}

// Registers an existing file without opening it; unlike CreateDatabase, the file must already
// exist.
void OXNServer::AttachDatabase(const std::string& name, const std::string& path) {
  TMutexLock lock(FConfigCS);
  if (FindDatabaseNode(name) != nullptr) {
    throw OXNDatabaseExistsException("OXNServer.AttachDatabase: database " + Quoted(name) + " exists.");
  }
  const std::string file = DatabaseFilePath(name, path);
  if (!std::filesystem::exists(file)) {
    throw OXNFileNotFoundException("OXNServer.AttachDatabase: database file " + Quoted(file) + " not found.");
  }
  auto* node = TNode::New<OXNSDatabase>(*FDatabasesSet, nullptr, name, FDatabasesNode);
  node->SetAnsiString("Name", name);
  node->SetAnsiString("Path", file);
  Apply(*FDatabasesSet);
}

void OXNServer::DetachDatabase(const std::string& name) {
  TMutexLock lock(FConfigCS);
  // The in-use check comes before the lookup. A detach releases the store and removes only the
  // registration; the file stays on disk.
  if (FDatabases->IsInUse(name)) {
    throw OXNDatabaseInUseException("OXNServer.DetachDatabase: can't detach database " + Quoted(name) + " .");
  }
  TNode* node = FindDatabaseNode(name);
  if (node == nullptr) {
    throw OXNDatabaseNotFoundException("OXNServer.DetachDatabase: database " + Quoted(name) + " not found.");
  }
  FDatabases->ReleaseNow(name);
  FDatabasesSet->Delete(node);
  Apply(*FDatabasesSet);
}

void OXNServer::TakeDatabaseOffline(const std::string& name) {
  TMutexLock lock(FConfigCS);
  TakeOfflineLocked(name);
}

// The caller holds FConfigCS. A busy database raises even if it is already offline; one already
// offline returns with nothing changed.
void OXNServer::TakeOfflineLocked(const std::string& name) {
  if (FDatabases->IsInUse(name)) {
    throw OXNDatabaseInUseException("OXNServer.TakeDatabaseOffline: can't take database " + Quoted(name) +
                                    " offline.");
  }
  auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(name));
  if (node == nullptr) {
    throw OXNDatabaseNotFoundException("OXNServer.TakeDatabaseOffline: database " + Quoted(name) + " not found.");
  }
  if (node->FOffLine) return;
  FDatabases->ReleaseNow(name);
  // The flag is set on the node BeginEdit returns, and Apply writes it.
  static_cast<OXNSDatabase*>(FDatabasesSet->BeginEdit(node))->SetOffLine(true);
  Apply(*FDatabasesSet);
}

void OXNServer::BringDatabaseOnline(const std::string& name) {
  TMutexLock lock(FConfigCS);
  BringOnlineLocked(name);
}

// A database with an open store counts as online and returns at once. The file test comes before
// the FOffLine test, so an online database whose file is gone raises here.
void OXNServer::BringOnlineLocked(const std::string& name) {
  if (FDatabases->IsOpened(name)) return;
  auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(name));
  if (node == nullptr) {
    throw OXNDatabaseNotFoundException("OXNServer.BringDatabaseOnline: database " + Quoted(name) + " not found.");
  }
  if (!std::filesystem::exists(node->FPath)) {
    throw OXNFileNotFoundException("OXNServer.BringDatabaseOnline: database file " + Quoted(node->FPath) +
                                   " not found.");
  }
  if (!node->FOffLine) return;
  static_cast<OXNSDatabase*>(FDatabasesSet->BeginEdit(node))->SetOffLine(false);
  Apply(*FDatabasesSet);
}

void OXNServer::DropDatabase(const std::string& name) {
  TMutexLock lock(FConfigCS);
  if (FDatabases->IsInUse(name)) throw OXNDatabaseInUseException("OXNServer.DropDatabase: can't drop database.");
  TNode* node = FindDatabaseNode(name);
  if (node == nullptr) throw OXNDatabaseNotFoundException("OXNServer.DropDatabase: operation failed.");
  TakeOfflineLocked(name);
  node = FindDatabaseNode(name);
  // The path is read before Delete removes the node. The files go only after Apply has succeeded,
  // so a failed unregistration leaves them in place.
  const std::string path = static_cast<OXNSDatabase*>(node)->FPath;
  FDatabasesSet->Delete(node);
  Apply(*FDatabasesSet);
  // The log goes with the page file: a log left behind would stand beside the next database of this name
  // (which sets it aside, but need not find it). Files that cannot be deleted stay, unreported.
  RemoveQuietly(path);
  // "x.oxn" gives "x.log".
  RemoveQuietly(std::filesystem::path(path).replace_extension(".log"));
}

std::vector<std::string> OXNServer::ListDatabases() {
  std::vector<std::string> names;
  TMutexLock lock(FConfigCS);
  for (int i = 0; i < FDatabasesSet->Count(); ++i) {
    // Only visible nodes of type OXNSDatabase are listed.
    if (auto* node = dynamic_cast<OXNSDatabase*>(FDatabasesSet->GetVisibleNode(i))) names.push_back(node->FName);
  }
  return names;
}

std::string OXNServer::DatabasePath(const std::string& name) {
  TMutexLock lock(FConfigCS);
  auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(name));
  return node != nullptr ? node->FPath : std::string();
}

// ---- Users ---------------------------------------------------------------------------------------------------

void OXNServer::AddUser(const std::string& name, const std::string& password, bool administrator) {
  // The PBKDF2 hash is made before FConfigCS is taken, so its cost does not hold the lock. A
  // duplicate name still pays that cost before it is refused.
  const std::string hash = OXNPasswords::HashPassword(password, FOptions.PasswordIterations);
  TMutexLock lock(FConfigCS);
  if (FindUserNode(name) != nullptr) throw OXNException("OXNServer.AddUser: user " + Quoted(name) + " exists.");
  auto* node = TNode::New<OXNSUser>(*FUsersSet, nullptr, name, FUsersNode);
  node->SetAnsiString("Name", name);
  node->SetAnsiString("Password", hash);
  node->SetBoolean("Administrator", administrator);
  Apply(*FUsersSet);
}

void OXNServer::RemoveUser(const std::string& name) {
  TMutexLock lock(FConfigCS);
  TNode* node = FindUserNode(name);
  if (node == nullptr) throw OXNUserNotFoundException("OXNServer.RemoveUser: user " + Quoted(name) + " not found.");
  FUsersSet->Delete(node);
  Apply(*FUsersSet);
}

// ---- Backups ---------------------------------------------------------------------------------------------------

void OXNServer::BackupDatabase(const std::string& name, const std::string& backupFileName) {
  // GetDatabase adds one user to the store; both paths below give it back with Close, whether or
  // not the backup succeeds.
  std::shared_ptr<TStorageTree> store = GetDatabase(name, false);
  try {
    store->CreateBackup(backupFileName);
  } catch (...) {
    FDatabases->Close(name);
    throw;
  }
  FDatabases->Close(name);
}

void OXNServer::ProcessScheduledBackups() {
  struct TDue {
    std::string Name, FileName;
  };
  // A single now is used for the due test, the file name and LastBackupDate, so all three agree.
  const TDateTime now = Now();
  std::vector<TDue> due;
  {
    TMutexLock lock(FConfigCS);
    for (int i = 0; i < FDatabasesSet->Count(); ++i) {
      auto* node = dynamic_cast<OXNSDatabase*>(FDatabasesSet->GetVisibleNode(i));
      if (node != nullptr && node->BackupDue(now)) due.push_back({node->FName, node->ScheduledBackupFileName(now)});
    }
  }
  // Backups run after the lock is released, one database at a time, so a slow backup does not hold
  // FConfigCS.
  for (const TDue& d : due) {
    try {
      BackupDatabase(d.Name, d.FileName);
    } catch (const Exception& e) {
      // Not recorded as made: the schedule asks again at the next tick. Reported once per database until
      // its backup succeeds (the message names a file with the time in it, so the database is the key).
      FBackupWarning.Report(d.Name, "OXNServer.Backup", "kopia bazy danych " + Quoted(d.Name) + ": " + e.what());
      continue;
    }
    // The lock is taken again, and the node found again, because the database may have been
    // detached meanwhile; then no date is recorded.
    FBackupWarning.Clear(d.Name);
    TMutexLock lock(FConfigCS);
    if (auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(d.Name))) {
      auto* edited = static_cast<OXNSDatabase*>(FDatabasesSet->BeginEdit(node));
      edited->BeginEdit(true);
      edited->FLastBackupDate = now;
      edited->FieldChanged("LastBackupDate");
      Apply(*FDatabasesSet);
    }
  }
}

void OXNServer::RestoreDatabase(const std::string& name, const std::string& backupFileName) {
  // 259 * 256 = 66304 bytes; a smaller inflated file is refused.
  static constexpr uint64_t kSmallestPageFile = 259 * 256;  // boot page, directory roots, the two lists
  std::string path;
  {
    TMutexLock lock(FConfigCS);
    auto* node = dynamic_cast<OXNSDatabase*>(FindDatabaseNode(name));
    if (node == nullptr) throw OXNException("OXNServer.RestoreDatabase: database not found");
    path = node->FPath;
    // Taken offline under the lock; a database in use raises here, before any file is touched.
    TakeOfflineLocked(name);
  }
  const std::filesystem::path target(path);
  std::filesystem::path temp = target;
  // "/data/x.oxn" gives the copy "/data/x.restore.oxn" and its log "/data/x.restore.log".
  temp.replace_filename(target.stem().string() + ".restore.oxn");
  std::filesystem::path tempLog = temp;
  tempLog.replace_extension(".log");
  std::exception_ptr failure;
  try {
    // Leftovers of an earlier failed restore are cleared first.
    RemoveQuietly(temp);
    RemoveQuietly(tempLog);
    {
      TFileStream source(backupFileName, TFileMode::fmOpenRead);
      TZDecompressionStream inflate(source);
      TFileStream copy(temp.string(), TFileMode::fmCreate);
      std::vector<uint8_t> piece(64 * 1024);
      while (size_t n = inflate.Read(piece.data(), piece.size())) copy.Write(piece.data(), n);
      if (!inflate.AtEnd()) throw OXNException("OXNServer.RestoreDatabase: kopia zapasowa jest niekompletna.");
    }
    if (std::filesystem::file_size(temp) < kSmallestPageFile) {
      throw OXNException("OXNServer.RestoreDatabase: kopia zapasowa nie zawiera bazy danych.");
    }
    {
      // The copy must open as a database before it takes the page file's place.
      TStorageTree check(name, temp.string());
      // Opening and reading the roots must succeed; the scope closes the check's store before the
      // rename.
      check.RootNodes();
    }
    // A log the old page file left must not be replayed over the restored one.
    std::filesystem::path oldLog = target;
    // The old log is deleted before the rename, so the page file being replaced never has it
    // replayed over the restored copy.
    RemoveQuietly(oldLog.replace_extension(".log"));
    std::filesystem::rename(temp, target);
  } catch (...) {
    // The error is kept and the partial copy removed; control goes on so that the database is
    // brought online again.
    failure = std::current_exception();
    RemoveQuietly(temp);
    RemoveQuietly(tempLog);
  }
  try {
    TMutexLock lock(FConfigCS);
    BringOnlineLocked(name);
  } catch (...) {
    // With no restore error, the failure to bring the database online is raised itself.
    if (!failure) throw;
    // The restore's own error is the one raised; this second one would hide it and is reported instead.
    Warning("OXNServer.RestoreDatabase", "nie przywrócono bazy danych " + Quoted(name) + " do pracy: " +
                                             CurrentExceptionMessage());
  }
  // The restore's own error is raised last, once the database is online again.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kv
