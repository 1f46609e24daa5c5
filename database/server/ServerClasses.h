// The node classes of the database server's configuration database "moxn": the server node, the registered
// databases with their backup schedules, the server's users and the backups made, and the section nodes
// that hold them. Their class ids (10-23) are registered at every engine start beside the engine's own
// classes (RegisterEngineClasses, engine/Engine.h). The server (server/Server.h) keeps the tree:
//
//   "Server" (OXNSServer, a root)
//     "Databases" (OXNSDatabases): OXNSDatabase children, key = the database name
//     "Users" (OXNSUsers): OXNSUser children, key = the user name
//     "Backups" (OXNSBackups): OXNSBackup children
//     "Replication" (OXNSReplication): "RemoteServers" (OXNSRemoteServers)
//     "Logs" (OXNSLogs)
//
// Properties are stored under their own names (no short storage keys). GUI-thread rules apply: the server
// uses these nodes only under its configuration lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DateUtils.h"
#include "engine/Node.h"
#include "engine/NodeRef.h"

namespace kv {

class TNodeSet;

enum class OXNSBackupMode : uint16_t { bmNone, bmDaily, bmWeekly, bmMonthly };
enum class OXNSDailyBackupMode : uint16_t { bmDailyOnceAt, bmDailyEveryHour, bmDailyEveryMinute };
enum class TAutoUpdateMode : uint16_t {
  acEveryRun,
  acAutomaticDaily,
  acAutomaticEveryTwoDays,
  acAutomaticEveryThreeDays,
  acAutomaticEveryWeek,
  acAutomaticEveryMonth,
  acManual
};

class OXNSServer : public TNode {
  OXN_CLASS(OXNSServer, TNode)

 public:
  std::string FName;
  std::string FDefaultDBPath;  // folder of databases, relative to the program's data folder
  TAutoUpdateMode FAutoUpdateMode = TAutoUpdateMode::acEveryRun;
  int16_t FAutoUpdateCheckInterval = 0;
  TDateTime FLastAutoUpdateCheck = 0;

  static void DeclareProperties(OXNProperties<OXNSServer>& p);
};

class OXNSDatabases : public TNode {
  OXN_CLASS(OXNSDatabases, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSDatabases>&) {}
};

class OXNSDatabase : public TNode {
  OXN_CLASS(OXNSDatabase, TNode)

 public:
  std::string FName;  // the name clients use
  std::string FPath;  // the page file's full path
  bool FOffLine = false;
  OXNSBackupMode FBackupMode = OXNSBackupMode::bmNone;
  bool FBackupOn[7] = {};  // Monday to Sunday
  int32_t FMonthlyBackupDay = 0;
  int16_t FDailyEveryXDay = 0;
  OXNSDailyBackupMode FDailyBackupMode = OXNSDailyBackupMode::bmDailyOnceAt;
  TTime FDailyOnceAt = 0;
  int16_t FDailyEveryXHours = 0;
  int16_t FDailyEveryXMinutes = 0;
  TTime FDailyStartingAt = 0;
  TTime FDailyEndingAt = 0;
  std::string FBackupDir;
  TDateTime FLastBackupDate = 0;

  static void DeclareProperties(OXNProperties<OXNSDatabase>& p);
  void InitNewNode() override;

  // Reports "Status" beside "OffLine".
  void SetOffLine(bool value);
  // "Offline" when off line, else "Online".
  std::string GetStatus() const { return FOffLine ? "Offline" : "Online"; }
  // Whether the backup schedule asks for a backup at Now: the day test of the mode (daily: DailyEveryXDay
  // whole days since LastBackupDate, or any day for the hourly and minutely rules; weekly: today's
  // BackupOn flag; monthly: today is MonthlyBackupDay), then the time test of DailyBackupMode (once a day
  // after DailyOnceAt on another date than the last backup; every N hours or minutes inside
  // DailyStartingAt..DailyEndingAt). bmNone and an off-line database never are.
  bool BackupDue(TDateTime now) const;
  // The file of a scheduled backup made at Now: BackupDir + "Kopia <name> z dnia <yyyy-MM-dd> godzina
  // <HH-mm-ss>.bak" (the long time format with "-" between its parts).
  std::string ScheduledBackupFileName(TDateTime now) const;

  // The users admitted to this database: a node set of its OXNSDatabaseUser children, made for the caller
  // (a set kept inside the node would outlive the node cache that frees the node). A user is admitted when
  // one of them refers to the user node's ID.
  std::unique_ptr<TNodeSet> Users();
  // OXNException "OXNSDatabase.AddUser: user has been added already." for a user admitted already; else a
  // new OXNSDatabaseUser referring to User is applied.
  void AddUser(const TNode& user);
  // OXNException "OXNSDatabase.RemoveUser: user not found." for a user not admitted; else its
  // OXNSDatabaseUser is deleted and applied.
  void RemoveUser(const TNode& user);
  bool IsUserAdmitted(const TGUID& userID);

 private:
  static TNode* FindDatabaseUser(TNodeSet& users, const TGUID& userID);
};

class OXNSUsers : public TNode {
  OXN_CLASS(OXNSUsers, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSUsers>&) {}
};

// A user of the server. Password holds a salted PBKDF2 hash (core/Passwords.h), never the password
// itself; a password kept in the clear by an older configuration database is hashed at its next login.
// Administrator: the user may administer databases and users.
class OXNSUser : public TNode {
  OXN_CLASS(OXNSUser, TNode)

 public:
  std::string FName;
  std::string FPassword;
  bool FAdministrator = false;

  static void DeclareProperties(OXNProperties<OXNSUser>& p);
};

class OXNSBackups : public TNode {
  OXN_CLASS(OXNSBackups, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSBackups>&) {}
};

class OXNSBackup : public TNode {
  OXN_CLASS(OXNSBackup, TNode)

 public:
  std::string FFileName;
  std::string FDatabaseName;
  TDateTime FCreationDate = 0;

  static void DeclareProperties(OXNProperties<OXNSBackup>& p);
};

class OXNSSecurity : public TNode {
  OXN_CLASS(OXNSSecurity, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSSecurity>&) {}
};

class OXNSDatabaseBackups : public TNode {
  OXN_CLASS(OXNSDatabaseBackups, TNode)

 public:
  std::string FDatabaseName;
  OXNNodeRef FDatabaseID{this};

  static void DeclareProperties(OXNProperties<OXNSDatabaseBackups>& p);
};

class OXNSRemoteServers : public TNode {
  OXN_CLASS(OXNSRemoteServers, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSRemoteServers>&) {}
};

class OXNSDatabaseUser : public TNode {
  OXN_CLASS(OXNSDatabaseUser, TNode)

 public:
  OXNNodeRef FUser{this};  // an OXNSUser

  static void DeclareProperties(OXNProperties<OXNSDatabaseUser>& p);
};

class OXNSLogs : public TNode {
  OXN_CLASS(OXNSLogs, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSLogs>&) {}
};

class OXNSReplication : public TNode {
  OXN_CLASS(OXNSReplication, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSReplication>&) {}
};

class OXNSDatabaseUsers : public TNode {
  OXN_CLASS(OXNSDatabaseUsers, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNSDatabaseUsers>&) {}
};

// Registers the fourteen classes with their ids (10-23) in the running engine's class registry; start-up
// does it on its own once this unit is linked. Safe to call again (a registered class is skipped).
void RegisterServerClasses();

}  // namespace kv
