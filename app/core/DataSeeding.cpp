// The seeding of the data folder (DataSeeding.h).
#include "app/core/DataSeeding.h"

#include "vx/VXLib.h"

namespace kv {

void SeedDataFolder(const std::string& programFolder, const std::string& commonFolder,
                    const std::string& dataFolder) {
  // The program folder goes before the common folder, so a file both hold comes from the program
  // folder. The docks files sit in both lists, so the settings moves already settle them.
  VXLib::MoveFilesIfMissing(programFolder, dataFolder, kSeedSettingsFiles, true);
  VXLib::MoveFilesIfMissing(commonFolder, dataFolder, kSeedSettingsFiles, true);
  VXLib::MoveFilesIfMissing(programFolder, dataFolder, kSeedDatabaseFiles, true);
  VXLib::MoveFilesIfMissing(commonFolder, dataFolder, kSeedDatabaseFiles, true);
}

}  // namespace kv
