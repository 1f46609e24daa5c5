// The seeding of the data folder at start-up: files that older installations kept in the program folder or
// in the common application-data folder are moved into the data folder, each only when the data folder
// lacks it (a file there is kept, and the source's copy stays where it is). Used by kvmain before the
// application object opens any database.
#pragma once

#include <string>

namespace kv {

// The four moves, in order: program folder, then common folder, of the settings files ("ini.xml",
// "quorin.xml", "update.ucf", "fvfdocks.ini", "mfdocks.ini"); then program folder, then common folder, of
// the database files ("LocalDB.oxn", "moxn.oxn", "ldb.oxn", "fvfdocks.ini", "mfdocks.ini"). Folders end
// with "/". Failures are not reported.
void SeedDataFolder(const std::string& programFolder, const std::string& commonFolder,
                    const std::string& dataFolder);

inline constexpr const char* kSeedSettingsFiles = "ini.xml,quorin.xml,update.ucf,fvfdocks.ini,mfdocks.ini";
inline constexpr const char* kSeedDatabaseFiles = "LocalDB.oxn,moxn.oxn,ldb.oxn,fvfdocks.ini,mfdocks.ini";

}  // namespace kv
