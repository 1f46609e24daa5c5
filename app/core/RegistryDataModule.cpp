// The program's per-user values and the first-run rules (RegistryDataModule.h).
#include "app/core/RegistryDataModule.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Exceptions.h"
#include "vx/VXLib.h"

namespace kv {

TRegistryDataMod::TRegistryDataMod(std::string folder)
    : FFolder(folder.empty() ? VXLib::AppCommonDataFolder() : std::move(folder)) {
  // The trailing slash makes FilePath a plain concatenation. For example, "/home/u/.config/Kalvor"
  // becomes "/home/u/.config/Kalvor/", and the path is "/home/u/.config/Kalvor/Kalvor.conf".
  if (!FFolder.empty() && FFolder.back() != '/') FFolder += '/';
}

std::map<std::string, std::string> TRegistryDataMod::Load() const {
  std::map<std::string, std::string> values;
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the map
  // comes back empty.
  std::ifstream in(FilePath());
  std::string line;
  while (std::getline(in, line)) {
    // A trailing carriage return is dropped, so files with CRLF line ends read the same.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    // line.empty() is tested before line.front(). Section headers, "#" lines and lines without "="
    // are skipped.
    if (line.empty() || line.front() == '[' || line.front() == '#' || eq == std::string::npos) continue;
    // The split is at the first "=", so "A=b=c" gives A = "b=c". A repeated name keeps its last
    // value.
    values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

void TRegistryDataMod::Store(const std::map<std::string, std::string>& values) const {
  std::error_code ec;
  // A folder that cannot be made is not an error here: the stream below then fails and throws.
  std::filesystem::create_directories(FFolder, ec);
  // The process id in the temporary name keeps two processes from writing the same temporary file.
  const std::string temp = FilePath() + ".new" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << "[" << kRoot << "]\n";
    // The map's order writes the names sorted, under the one section header.
    for (const auto& [name, value] : values) out << name << "=" << value << "\n";
    out.flush();
    if (!out) throw kv::Exception("Nie można zapisać pliku " + FilePath());
  }
  // The rename replaces the old file in one step, so a reader sees either the old file or the new
  // one whole.
  std::filesystem::rename(temp, FilePath(), ec);
  if (ec) {
    // On a failed rename, the temporary file is removed before throwing.
    std::filesystem::remove(temp, ec);
    throw kv::Exception("Nie można zapisać pliku " + FilePath());
  }
}

bool TRegistryDataMod::ReadBool(const std::string& name, bool defaultValue) const {
  // Every read reloads the file, so values written by another process are seen.
  const auto values = Load();
  const auto it = values.find(name);
  if (it == values.end()) return defaultValue;
  if (it->second == "true" || it->second == "1") return true;
  if (it->second == "false" || it->second == "0") return false;
  // Any other text, for example "yes", gives the default.
  return defaultValue;
}

std::optional<std::string> TRegistryDataMod::ReadString(const std::string& name) const {
  const auto values = Load();
  const auto it = values.find(name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

void TRegistryDataMod::WriteBool(const std::string& name, bool value) {
  // Read, change, then store the whole map, so the other values survive the write.
  auto values = Load();
  values[name] = value ? "true" : "false";
  Store(values);
}

void TRegistryDataMod::WriteString(const std::string& name, const std::string& value) {
  // One value a line: a line break in a value would make a second line.
  std::string clean = value;
  for (char& c : clean)
    if (c == '\n' || c == '\r') c = ' ';
  auto values = Load();
  values[name] = clean;
  Store(values);
}

namespace DBApp {

bool ReadFirstRun(TRegistryDataMod& registry, const std::string& programFolder) {
  // A stored False answers at once, without looking at the program folder.
  if (!registry.ReadBool("FirstRun", true)) return false;
  std::error_code ec;
  // The error-code form counts a path that cannot be checked as absent.
  if (std::filesystem::exists(programFolder + "moxn.oxn", ec) || std::filesystem::exists(programFolder + "LocalDB.oxn", ec)) {
    WriteFirstRun(registry, false);
    return false;
  }
  return true;
}

void WriteFirstRun(TRegistryDataMod& registry, bool value) { registry.WriteBool("FirstRun", value); }

// The path is taken by value so the slash can be appended in place.
void WriteLocalStoragePath(TRegistryDataMod& registry, std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  registry.WriteString("LocalStoragePath", path);
}

void WriteUseCustomStoragePath(TRegistryDataMod& registry, bool value) {
  registry.WriteBool("UseCustomStoragePath", value);
}

// This gives the documents folder whatever was stored.
std::string ReadLocalStoragePath() { return VXLib::AppDocumentsFolder(); }
bool ReadUseCustomStoragePath() { return false; }

void RunFirstRunStep(TRegistryDataMod& registry, const std::string& programFolder, const std::string& dataFolder) {
  if (!ReadFirstRun(registry, programFolder)) return;
  WriteLocalStoragePath(registry, dataFolder);
  WriteUseCustomStoragePath(registry, false);
  // "FirstRun" is written last. If an earlier write throws, it stays True and the step runs again
  // at the next start.
  WriteFirstRun(registry, false);
}

}  // namespace DBApp

}  // namespace kv
