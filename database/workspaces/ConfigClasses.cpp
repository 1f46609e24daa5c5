// The configuration database's node classes (ConfigClasses.h) and their registration at engine start.
#include "workspaces/ConfigClasses.h"

#include "core/Clock.h"
#include "engine/Engine.h"
#include "engine/OXNClassInfo.h"
#include "workspaces/SecretStore.h"

namespace kv {

namespace {

// Runs during static initialization of this file and hands RegisterConfigClasses to the engine's
// list of class registrars. The bool only gives the lambda a variable to initialize.
[[maybe_unused]] const bool kRegistered = [] {
  RegisterEngineClasses(&RegisterConfigClasses);
  return true;
}();

}  // namespace

void RegisterConfigClasses() {
  // Pairs a class's StaticClass accessor with the fixed class id it is registered under.
  struct TEntry {
    const OXNClass& (*StaticClass)();
    int32_t ClassID;
  };
  static const TEntry kClasses[] = {
      {&OXNCServers::StaticClass, 100},        {&OXNCServer::StaticClass, 101},
      {&OXNCDatabases::StaticClass, 102},      {&OXNCDatabase::StaticClass, 103},
      {&OXNCLocalDatabases::StaticClass, 104}, {&OXNCLocalDatabase::StaticClass, 105},
      {&OXNClientSettings::StaticClass, 1001},
  };
  OXNClassInfos& infos = GetOXNClassInfos();
  // A class is added only if no class info for it exists yet. A repeated call therefore keeps the
  // existing registrations and ids and adds no duplicates.
  for (const TEntry& c : kClasses) {
    if (infos.FindClassInfo(c.StaticClass()) == nullptr) infos.Add(c.StaticClass(), c.ClassID);
  }
}

// "Password" is bound to the sealed FPassword, so reading or writing this property handles sealed
// text, never the password itself.
void OXNCServer::DeclareProperties(OXNProperties<OXNCServer>& p) {
  p.Member("Name", &OXNCServer::FName);
  p.Member("Host", &OXNCServer::FHost);
  p.Member("User", &OXNCServer::FUser);
  p.Member("Password", &OXNCServer::FPassword);
}

// Unseals on each call; no plain copy is kept on the node.
std::string OXNCServer::PlainPassword() const { return SecretStore::Unseal(FPassword); }

void OXNCServer::SetPlainPassword(const std::string& password) {
  // Goes through SetFieldValue by property name rather than assigning FPassword, so the write
  // takes the node's property path like any other property change. The field ends up holding the
  // sealed text.
  SetFieldValue("Password", Variant(SecretStore::Seal(password)));
}

void OXNCDatabase::DeclareProperties(OXNProperties<OXNCDatabase>& p) {
  p.Member("Name", &OXNCDatabase::FName);
  p.Member("Desc", &OXNCDatabase::FDesc);
}

void OXNCLocalDatabase::DeclareProperties(OXNProperties<OXNCLocalDatabase>& p) {
  // Only the file path is declared here; FName and FDesc come as fields from the OXNCDatabase
  // base.
  p.Member("DBFilePath", &OXNCLocalDatabase::FDBFilePath);
}

void OXNClientSettings::DeclareProperties(OXNProperties<OXNClientSettings>& p) {
  using S = OXNClientSettings;
  p.Member("User", &S::FUser);
  p.Member("Password", &S::FPassword);
  p.Member("DatabaseName", &S::FDatabaseName);
  p.Member("ServerName", &S::FServerName);
  // As names the property's stored type for enumerations and dates. The compression level is kept
  // as the 16-bit TStoredCompressionLevel and converted back by CompressionLevel().
  p.Member("CompressionLevel", &S::FCompressionLevel).As("OXNCompressionLevel");
  p.Member("AppModel", &S::FAppModel).As("OXNAppModel");
  p.Member("FormsDisplayQuality", &S::FFormsDisplayQuality).As("TFormsDisplayQuality");
  p.Member("AutoUpdateCheckInterval", &S::FAutoUpdateCheckInterval);
  p.Member("AutoUpdateMode", &S::FAutoUpdateMode).As("TAutoUpdateMode");
  p.Member("LastAutoUpdateCheck", &S::FLastAutoUpdateCheck).As("TDateTime");
  p.Member("AutoUpdateAutoDownload", &S::FAutoUpdateAutoDownload);
  p.Member("DefaultReportFont", &S::FDefaultReportFont);
  p.Member("DefaultFormFont", &S::FDefaultFormFont);
  p.Member("ForceFormFont", &S::FForceFormFont);
  p.Member("SV23", &S::FSV23);
  p.Member("SV8", &S::FSV8);
  p.Member("SV5", &S::FSV5);
  p.Member("SV22", &S::FSV22);
  p.Member("SV7", &S::FSV7);
  p.Member("SV3", &S::FSV3);
  p.Member("SV6", &S::FSV6);
  p.Member("SV0", &S::FSV0);
  p.Member("SVZW", &S::FSVZW);
  p.Member("SVBO", &S::FSVBO);
  p.Member("PokazDrugaKolumne", &S::FPokazDrugaKolumne);
  p.Member("PokazKolumne16", &S::FPokazKolumne16);
  p.Member("PokazKolumneUwagi", &S::FPokazKolumneUwagi);
  p.Member("CzcionkaListaDokumentowNazwa", &S::FCzcionkaListaDokumentowNazwa);
  p.Member("CzcionkaListaDokumentowRozmiar", &S::FCzcionkaListaDokumentowRozmiar);
  p.Member("CzcionkaOknoDokumentow", &S::FCzcionkaOknoDokumentow);
  p.Member("CzcionkaOknoDokumentowRozmiar", &S::FCzcionkaOknoDokumentowRozmiar);
}

void OXNClientSettings::DefineDefaults(OXNClassInfo& info) {
  // Defaults are keyed by property name, so each name must match one passed to Member in
  // DeclareProperties.
  info.SetDefValString("DefaultReportFont", "Tahoma");
  info.SetDefValString("DefaultFormFont", "Tahoma");
  info.SetDefValBoolean("ForceFormFont", false);
  // Computed once, from the current date when DefineDefaults runs, against a fixed date. If it
  // runs before that date, SV23, SV8 and SV5 default to false; otherwise they default to true. The
  // result does not change later in the same run.
  const bool rates2011 = Today() >= EncodeDate(2011, 1, 3);
  for (const char* name : {"SV23", "SV8", "SV5"}) info.SetDefValBoolean(name, rates2011);
  for (const char* name : {"SV22", "SV7", "SV3"}) info.SetDefValBoolean(name, true);
  info.SetDefValBoolean("SV6", false);
  for (const char* name : {"SV0", "SVZW", "SVBO"}) info.SetDefValBoolean(name, true);
  for (const char* name : {"PokazDrugaKolumne", "PokazKolumne16", "PokazKolumneUwagi"})
    info.SetDefValBoolean(name, false);
  info.SetDefValString("CzcionkaListaDokumentowNazwa", "Tahoma");
  info.SetDefValInteger("CzcionkaListaDokumentowRozmiar", 8);
  info.SetDefValString("CzcionkaOknoDokumentow", "Tahoma");
  info.SetDefValInteger("CzcionkaOknoDokumentowRozmiar", 8);
}

void OXNClientSettings::InitNewNode() {
  // The base initialization runs first, so the assignments below take precedence over whatever it
  // sets.
  TNode::InitNewNode();
  FFormsDisplayQuality = TFormsDisplayQuality::dqHigh;
  FDefaultReportFont = "Tahoma";
  FDefaultFormFont = "Tahoma";
  // These are plain field assignments on the new node and are independent of the class defaults
  // registered in DefineDefaults.
  FSV23 = FSV8 = FSV5 = true;
  FSV22 = FSV7 = FSV3 = false;
  FSV6 = false;
  FSV0 = FSVZW = FSVBO = true;
  FCzcionkaListaDokumentowNazwa = "Tahoma";
  FCzcionkaListaDokumentowRozmiar = 8;
  FCzcionkaOknoDokumentow = "Tahoma";
  FCzcionkaOknoDokumentowRozmiar = 8;
}

std::string OXNClientSettings::PlainPassword() const { return SecretStore::Unseal(FPassword); }

void OXNClientSettings::SetPlainPassword(const std::string& password) {
  // Same sealing path as OXNCServer::SetPlainPassword.
  SetFieldValue("Password", Variant(SecretStore::Seal(password)));
}

}  // namespace kv
