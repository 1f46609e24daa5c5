// TRegistryDataMod: the program's three per-user values "FirstRun", "LocalStoragePath" and
// "UseCustomStoragePath" under "Software\Kalvor", kept in a small text file of the user's configuration
// folder ("Kalvor.conf" in $XDG_CONFIG_HOME/Kalvor/, one "Name=Value" line each; Booleans "true"/"false")
// in place of the Windows registry. Only "FirstRun" is read back; the two others are written at the first
// run. Start-up (kvmain) and the application object use it; DBApp holds the first-run rules.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kv {

class TRegistryDataMod {
 public:
  static constexpr const char* kRoot = "Software\\Kalvor";
  static constexpr const char* kFileName = "Kalvor.conf";

  // Folder: where the file lives, ending with "/" (empty: the common application-data folder).
  explicit TRegistryDataMod(std::string folder = {});

  bool ReadBool(const std::string& name, bool defaultValue) const;
  std::optional<std::string> ReadString(const std::string& name) const;
  // Each write stores the whole file at once (a new file renamed over the old one).
  void WriteBool(const std::string& name, bool value);
  void WriteString(const std::string& name, const std::string& value);
  std::string FilePath() const { return FFolder + kFileName; }

 private:
  std::map<std::string, std::string> Load() const;
  void Store(const std::map<std::string, std::string>& values) const;
  std::string FFolder;
};

// The first-run rules of the three values.
namespace DBApp {

// "FirstRun" with default True; when True and the program folder holds "moxn.oxn" or "LocalDB.oxn" (tested
// in this order), writes "FirstRun" False and answers False.
bool ReadFirstRun(TRegistryDataMod& registry, const std::string& programFolder);
void WriteFirstRun(TRegistryDataMod& registry, bool value);
// A non-empty path is stored with a trailing "/".
void WriteLocalStoragePath(TRegistryDataMod& registry, std::string path);
void WriteUseCustomStoragePath(TRegistryDataMod& registry, bool value);
// The values the program works with (never read back from the store): the data folder and False.
std::string ReadLocalStoragePath();
bool ReadUseCustomStoragePath();

// The start-up step: when ReadFirstRun answers True, writes "LocalStoragePath" = the data folder,
// "UseCustomStoragePath" = False and "FirstRun" = False, in this order.
void RunFirstRunStep(TRegistryDataMod& registry, const std::string& programFolder, const std::string& dataFolder);

}  // namespace DBApp

}  // namespace kv
