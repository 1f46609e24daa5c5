// The configuration database's node classes (ServerClasses.h) and their registration at engine start.
#include "server/ServerClasses.h"

#include <cmath>

#include "core/Formats.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "engine/OXNExcept.h"
#include "nodesets/NodeSet.h"

namespace kv {

namespace {

// Listed Monday first, in the order of FBackupOn, so index 0 is Monday and index 6 is Sunday, both
// when property names are built and in BackupDue's weekly test.
const char* const kWeekDays[7] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

// Registered at static initialisation; whatever uses these classes links this unit, so the registration runs
// before the engine starts.
[[maybe_unused]] const bool kRegistered = [] {
  // The lambda runs once, while kRegistered is initialised; its bool result only gives the call a
  // place in static initialisation.
  RegisterEngineClasses(&RegisterServerClasses);
  return true;
}();

}  // namespace

// Each class is paired with a fixed id from 10 to 23, and any class the registry already holds is
// skipped, so a second call adds nothing and changes no id.
void RegisterServerClasses() {
  // The entry holds the StaticClass accessor rather than the class object, so each class object is
  // reached only when the function runs.
  struct TEntry {
    const OXNClass& (*StaticClass)();
    int32_t ClassID;
  };
  // Fourteen entries with one id each; the table is static so it is built once, on the first call.
  static const TEntry kClasses[] = {
      {&OXNSServer::StaticClass, 10},          {&OXNSDatabases::StaticClass, 11},
      {&OXNSDatabase::StaticClass, 12},        {&OXNSUsers::StaticClass, 13},
      {&OXNSUser::StaticClass, 14},            {&OXNSBackups::StaticClass, 15},
      {&OXNSBackup::StaticClass, 16},          {&OXNSSecurity::StaticClass, 17},
      {&OXNSDatabaseBackups::StaticClass, 18}, {&OXNSRemoteServers::StaticClass, 19},
      {&OXNSDatabaseUser::StaticClass, 20},    {&OXNSLogs::StaticClass, 21},
      {&OXNSReplication::StaticClass, 22},     {&OXNSDatabaseUsers::StaticClass, 23},
  };
  OXNClassInfos& infos = GetOXNClassInfos();
  for (const TEntry& c : kClasses) {
    // Lookup is by the class object, not by id, so a class registered earlier keeps whatever id it
    // was given then.
    if (infos.FindClassInfo(c.StaticClass()) == nullptr) infos.Add(c.StaticClass(), c.ClassID);
  }
}

// As attaches a type name to the two members whose C++ type alone would not name it in storage:
// the update mode enum and the date-time field.
void OXNSServer::DeclareProperties(OXNProperties<OXNSServer>& p) {
  p.Member("Name", &OXNSServer::FName);
  p.Member("DefaultDBPath", &OXNSServer::FDefaultDBPath);
  p.Member("AutoUpdateMode", &OXNSServer::FAutoUpdateMode).As("TAutoUpdateMode");
  p.Member("AutoUpdateCheckInterval", &OXNSServer::FAutoUpdateCheckInterval);
  p.Member("LastAutoUpdateCheck", &OXNSServer::FLastAutoUpdateCheck).As("TDateTime");
}

void OXNSDatabase::DeclareProperties(OXNProperties<OXNSDatabase>& p) {
  p.Member("Name", &OXNSDatabase::FName);
  p.Member("Path", &OXNSDatabase::FPath);
  // OffLine has a setter, so writes through the property go through SetOffLine and also report
  // Status.
  p.Member("OffLine", &OXNSDatabase::FOffLine, &OXNSDatabase::SetOffLine);
  // Status is computed by GetStatus and never stored; its change notice comes only from
  // SetOffLine.
  p.Property("Status", &OXNSDatabase::GetStatus).NotStored();
  p.Member("BackupMode", &OXNSDatabase::FBackupMode).As("OXNSBackupMode");
  // Seven properties over one array: day 0 gives "BackupOnMonday" bound to FBackupOn[0], and day 6
  // gives "BackupOnSunday" bound to FBackupOn[6].
  for (size_t day = 0; day < 7; ++day) {
    p.Member(std::string("BackupOn") + kWeekDays[day], &OXNSDatabase::FBackupOn, day);
  }
  p.Member("MonthlyBackupDay", &OXNSDatabase::FMonthlyBackupDay);
  p.Member("DailyEveryXDay", &OXNSDatabase::FDailyEveryXDay);
  p.Member("DailyBackupMode", &OXNSDatabase::FDailyBackupMode).As("OXNSDailyBackupMode");
  p.Member("DailyOnceAt", &OXNSDatabase::FDailyOnceAt).As("TTime");
  p.Member("DailyEveryXHours", &OXNSDatabase::FDailyEveryXHours);
  p.Member("DailyEveryXMinutes", &OXNSDatabase::FDailyEveryXMinutes);
  p.Member("DailyStartingAt", &OXNSDatabase::FDailyStartingAt).As("TTime");
  p.Member("DailyEndingAt", &OXNSDatabase::FDailyEndingAt).As("TTime");
  p.Member("BackupDir", &OXNSDatabase::FBackupDir);
  p.Member("LastBackupDate", &OXNSDatabase::FLastBackupDate).As("TDateTime");
}

// The base initialisation runs first, then the backup mode is set, so a new database node starts
// with no backup schedule.
void OXNSDatabase::InitNewNode() {
  TNode::InitNewNode();
  FBackupMode = OXNSBackupMode::bmNone;
}

void OXNSDatabase::SetOffLine(bool value) {
  // The edit is begun before the field changes, and both names are reported because Status is
  // derived from FOffLine.
  BeginEdit(true);
  FOffLine = value;
  FieldChanged("OffLine");
  FieldChanged("Status");
}

namespace {

// Whole units between two moments, as the class library's DaysBetween and the like count them: the span
// is taken half a millisecond longer, so a span that should be whole is not cut below it.
int64_t WholeUnitsBetween(TDateTime a, TDateTime b, double unitsPerDay) {
  // Half a millisecond as a fraction of a day (86,400,000 ms per day), about 5.8e-9 days.
  constexpr double kHalfMillisecond = 0.5 / (24.0 * 60 * 60 * 1000);
  // fabs makes the order of A and B irrelevant, and the cast truncates toward zero. For example,
  // an hour span of three hours stored as 0.1249999999 days gives 2.9999999 × 24; adding the half
  // millisecond lifts it above 3, so the result is 3. A span of 1.9 days with unitsPerDay 1 gives
  // 1.
  return static_cast<int64_t>((std::fabs(a - b) + kHalfMillisecond) * unitsPerDay);
}

}  // namespace

bool OXNSDatabase::BackupDue(TDateTime now) const {
  if (FOffLine) return false;
  bool day = false;
  switch (FBackupMode) {
    case OXNSBackupMode::bmNone: return false;
    case OXNSBackupMode::bmDaily:
      // With the once-at rule, the day test asks for at least FDailyEveryXDay whole days. For
      // example, a last backup 2 days ago with FDailyEveryXDay = 3 is not due. With the hourly and
      // minutely rules, the day test is always true.
      day = WholeUnitsBetween(now, FLastBackupDate, 1) >= FDailyEveryXDay ||
            FDailyBackupMode != OXNSDailyBackupMode::bmDailyOnceAt;
      break;
    // DayOfWeek counts Sunday as 1 through Saturday as 7. Adding 5 modulo 7 maps Monday (2) to 0,
    // Saturday (7) to 5 and Sunday (1) to 6, matching FBackupOn's Monday-first order.
    case OXNSBackupMode::bmWeekly: day = FBackupOn[(DayOfWeek(now) + 5) % 7]; break;  // Sunday is 1
    // The comparison is with the day of the month, so a MonthlyBackupDay beyond a month's last day
    // never matches in that month.
    case OXNSBackupMode::bmMonthly: day = DayOf(now) == FMonthlyBackupDay; break;
  }
  if (!day) return false;
  const double time = TimeOf(now);
  // Both ends are strict, so a time equal to the start or the end is outside the window. A start
  // at or after the end leaves no window at all.
  const bool inWindow = time > FDailyStartingAt && time < FDailyEndingAt;
  switch (FDailyBackupMode) {
    // Another date than the last backup's, not only another day of the month: a monthly backup falls on
    // the same day of the month every time.
    case OXNSDailyBackupMode::bmDailyOnceAt: return time > FDailyOnceAt && DateOf(now) != DateOf(FLastBackupDate);
    case OXNSDailyBackupMode::bmDailyEveryHour:
      // For example, a last backup at 08:00 and now 10:59 gives 2.98 hours, truncated to 2. With
      // FDailyEveryXHours = 3, the backup is due from 11:00 on, if that time is inside the window.
      return inWindow && WholeUnitsBetween(now, FLastBackupDate, 24) >= FDailyEveryXHours;
    case OXNSDailyBackupMode::bmDailyEveryMinute:
      return inWindow && WholeUnitsBetween(now, FLastBackupDate, 24 * 60) >= FDailyEveryXMinutes;
  }
  // This is reached only when FDailyBackupMode holds a value outside its three enumerators.
  return false;
}

std::string OXNSDatabase::ScheduledBackupFileName(TDateTime now) const {
  // fs is a copy, so setting '-' as the time separator changes only this name. The long time
  // format then yields no ':' in the file name.
  TFormatSettings fs = FormatSettings();
  fs.TimeSeparator = '-';
  std::string dir = FBackupDir;
  // A slash is appended only when one is missing. An empty BackupDir leaves a bare file name.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "Kopia " + FName + " z dnia " + FormatDateTime("yyyy-mm-dd", now, fs) + " godzina " +
         FormatDateTime(fs.LongTimeFormat, now, fs) + ".bak";
}

std::unique_ptr<TNodeSet> OXNSDatabase::Users() {
  // The node must belong to a database tree; otherwise the set of children cannot be built, and an
  // exception is thrown.
  auto* tree = dynamic_cast<TBaseDBTree*>(Tree());
  if (tree == nullptr) throw OXNException("OXNSDatabase.Users: node not in a database.");
  // A new set is made on every call and owned by the caller; it holds only OXNSDatabaseUser
  // children of this node.
  return TNodeSet::CreateChildren(tree, this, &OXNSDatabaseUser::StaticClass());
}

// This is a linear scan over the set's visible nodes that skips any node of another class and
// returns the first entry referring to UserID, or null.
TNode* OXNSDatabase::FindDatabaseUser(TNodeSet& users, const TGUID& userID) {
  for (int i = 0; i < users.Count(); ++i) {
    auto* entry = dynamic_cast<OXNSDatabaseUser*>(users.GetVisibleNode(i));
    if (entry != nullptr && entry->FUser.ID() == userID) return entry;
  }
  return nullptr;
}

bool OXNSDatabase::IsUserAdmitted(const TGUID& userID) {
  // Each check builds and scans a fresh set, so its cost grows with the number of admitted users.
  std::unique_ptr<TNodeSet> users = Users();
  return FindDatabaseUser(*users, userID) != nullptr;
}

void OXNSDatabase::AddUser(const TNode& user) {
  std::unique_ptr<TNodeSet> users = Users();
  if (FindDatabaseUser(*users, user.ID()) != nullptr) {
    throw OXNException("OXNSDatabase.AddUser: user has been added already.");
  }
  // The entry is keyed by the user's ID as a GUID string, with this node as its parent. Its
  // reference is set before ApplyUpdates, so the applied node already carries the user's ID.
  auto* entry = TNode::New<OXNSDatabaseUser>(*users, nullptr, GUIDToString(user.ID()), this);
  entry->FUser.SetID(user.ID());
  users->ApplyUpdates(true);
}

void OXNSDatabase::RemoveUser(const TNode& user) {
  std::unique_ptr<TNodeSet> users = Users();
  TNode* entry = FindDatabaseUser(*users, user.ID());
  if (entry == nullptr) throw OXNException("OXNSDatabase.RemoveUser: user not found.");
  // The entry is deleted within the set, and ApplyUpdates then makes the deletion take effect.
  users->Delete(entry);
  users->ApplyUpdates(true);
}

void OXNSUser::DeclareProperties(OXNProperties<OXNSUser>& p) {
  p.Member("Name", &OXNSUser::FName);
  p.Member("Password", &OXNSUser::FPassword);
  p.Member("Administrator", &OXNSUser::FAdministrator);
}

void OXNSBackup::DeclareProperties(OXNProperties<OXNSBackup>& p) {
  p.Member("FileName", &OXNSBackup::FFileName);
  p.Member("DatabaseName", &OXNSBackup::FDatabaseName);
  p.Member("CreationDate", &OXNSBackup::FCreationDate).As("TDateTime");
}

void OXNSDatabaseBackups::DeclareProperties(OXNProperties<OXNSDatabaseBackups>& p) {
  p.Member("DatabaseName", &OXNSDatabaseBackups::FDatabaseName);
  // DatabaseID is a node reference, not a name, so it keeps pointing at the database node by ID.
  p.Member("DatabaseID", &OXNSDatabaseBackups::FDatabaseID);
}

void OXNSDatabaseUser::DeclareProperties(OXNProperties<OXNSDatabaseUser>& p) {
  // The reference to an OXNSUser is the only stored property; the user's name and rights are read
  // from that node.
  p.Member("User", &OXNSDatabaseUser::FUser);
}

}  // namespace kv
