// The node classes of the client's configuration database "ldb.oxn": the sections of configured servers,
// databases on them and local database files, and the settings node "Settings" (OXNClientSettings) that
// names the application model and holds the client's preferences. Registered with the class ids 100-105
// and 1001 at every engine start. The root space (RootSpace.h) keeps the tree:
//
//   "Servers" (OXNCServers): OXNCServer entries, each with a section "Databases" of OXNCDatabase entries
//   "LocalDatabases" (OXNCLocalDatabases): OXNCLocalDatabase entries (database files)
//   "Databases" (OXNCDatabases): OXNCDatabase entries
//   "Settings" (OXNClientSettings)
//
// Passwords are kept sealed (workspaces/SecretStore.h): the stored property "Password" holds the sealed
// text, never the password; PlainPassword/SetPlainPassword read and write the password itself.
#pragma once

#include <cstdint>
#include <string>

#include "core/DateUtils.h"
#include "engine/DataPacket.h"
#include "engine/Node.h"
#include "server/ServerClasses.h"
#include "workspaces/Services.h"

namespace kv {

enum class TFormsDisplayQuality : uint16_t { dqLow, dqMedium, dqHigh, dqVeryHigh };
// An OXNCompressionLevel as a stored property holds it (enumeration properties are 16-bit; the engine's
// OXNCompressionLevel is 8-bit).
enum class TStoredCompressionLevel : uint16_t {};

class OXNCServers : public TNode {
  OXN_CLASS(OXNCServers, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNCServers>&) {}
};

class OXNCServer : public TNode {
  OXN_CLASS(OXNCServer, TNode)

 public:
  std::string FName;
  std::string FHost;
  std::string FUser;
  std::string FPassword;  // sealed

  static void DeclareProperties(OXNProperties<OXNCServer>& p);
  std::string PlainPassword() const;
  void SetPlainPassword(const std::string& password);
};

class OXNCDatabases : public TNode {
  OXN_CLASS(OXNCDatabases, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNCDatabases>&) {}
};

class OXNCDatabase : public TNode {
  OXN_CLASS(OXNCDatabase, TNode)

 public:
  std::string FName;
  std::string FDesc;

  static void DeclareProperties(OXNProperties<OXNCDatabase>& p);
};

class OXNCLocalDatabases : public TNode {
  OXN_CLASS(OXNCLocalDatabases, TNode)

 public:
  static void DeclareProperties(OXNProperties<OXNCLocalDatabases>&) {}
};

class OXNCLocalDatabase : public OXNCDatabase {
  OXN_CLASS(OXNCLocalDatabase, OXNCDatabase)

 public:
  std::string FDBFilePath;

  static void DeclareProperties(OXNProperties<OXNCLocalDatabase>& p);
};

class OXNClientSettings : public TNode {
  OXN_CLASS(OXNClientSettings, TNode)

 public:
  std::string FUser;
  std::string FPassword;  // sealed
  std::string FDatabaseName;
  std::string FServerName;
  TStoredCompressionLevel FCompressionLevel{};
  OXNAppModel FAppModel = amSingleLocal;
  TFormsDisplayQuality FFormsDisplayQuality = TFormsDisplayQuality::dqLow;
  int16_t FAutoUpdateCheckInterval = 0;
  TAutoUpdateMode FAutoUpdateMode = TAutoUpdateMode::acEveryRun;
  TDateTime FLastAutoUpdateCheck = 0;
  bool FAutoUpdateAutoDownload = false;
  std::string FDefaultReportFont;
  std::string FDefaultFormFont;
  bool FForceFormFont = false;
  bool FSV23 = false, FSV8 = false, FSV5 = false;
  bool FSV22 = false, FSV7 = false, FSV3 = false;
  bool FSV6 = false;
  bool FSV0 = false, FSVZW = false, FSVBO = false;
  bool FPokazDrugaKolumne = false, FPokazKolumne16 = false, FPokazKolumneUwagi = false;
  std::string FCzcionkaListaDokumentowNazwa;
  int32_t FCzcionkaListaDokumentowRozmiar = 0;
  std::string FCzcionkaOknoDokumentow;
  int32_t FCzcionkaOknoDokumentowRozmiar = 0;

  static void DeclareProperties(OXNProperties<OXNClientSettings>& p);
  // The class defaults; the VAT rates of 2011 are shown by default from 2011-01-03 (the date at start-up).
  static void DefineDefaults(OXNClassInfo& info);
  // The values a new settings node receives.
  void InitNewNode() override;

  std::string PlainPassword() const;
  void SetPlainPassword(const std::string& password);
  OXNCompressionLevel CompressionLevel() const { return static_cast<OXNCompressionLevel>(FCompressionLevel); }
};

// Registers the configuration classes (100-105, 1001); the engine's start-up runs it.
void RegisterConfigClasses();

}  // namespace kv
