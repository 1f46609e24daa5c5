// VXLib, the program and the system: program and data folders, the application name, moving seed files,
// system error texts, starting other programs (elevated where needed), opening addresses, synthetic key
// strokes and the printer settings block. Part of the maker's utility unit; include vx/VXLib.h.
// On Linux the folders follow the XDG base directories; every folder can be overridden for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ScopedInstall.h"

namespace kv::VXLib {

// Every folder result ends with "/". Folders named "...Folder" are created (with their parents) when
// missing; a failure to create is silent and the path is returned all the same.
std::string ProgramFolder();       // folder of the running executable ($KALVOR_PROGRAM_DIR overrides)
std::string ProgramFileName();     // file name of the running executable
std::string GetAppName();          // "Kalvor" for the program; other executables: their file name without extension
// The program's data folder: $XDG_DATA_HOME (~/.local/share) + application name ($KALVOR_DATA_DIR overrides).
std::string AppDocumentsFolder();
// The common application-data folder: $XDG_CONFIG_HOME (~/.config) + application name ($KALVOR_COMMON_DIR).
std::string AppCommonDataFolder();
// The user's documents folder ($XDG_DOCUMENTS_DIR or ~/Documents) + application name ($KALVOR_PERSONAL_DIR).
std::string AppPersonalFolder();
std::string CommonDocumentsSubfolder(std::string_view name);
std::string CommonAppDataSubfolder(std::string_view name, bool dontCreate = false);
std::string PersonalSubfolder(std::string_view name);

enum class TFolderKind { ProgramFolder, DataFolder, CommonDataFolder, PersonalFolder };
// Overrides a folder for this process (tests) for the scope's life; an empty path stands for no override.
[[nodiscard]] TScopedInstall<std::string> InstallFolderOverride(TFolderKind kind, std::string path);

// For each name of the comma-separated list: when SourceFolder + name exists, and either OnlyIfMissing is
// false or TargetFolder + name does not exist, moves it there, replacing (copy and delete where a rename
// cannot cross file systems). Folders are joined to names without a separator. Failures are not reported.
void MoveFilesIfMissing(std::string_view sourceFolder, std::string_view targetFolder, std::string_view names,
                        bool onlyIfMissing);

// The system's message text for an errno value, and for the calling thread's last error.
std::string GetErrorString(int code);
std::string GetLastErrorString();

// Starts File with the argument vector (no shell in between). When the user is not root and File's folder
// is not writable by the user, it is started through the system's elevation helper (pkexec) where present.
// With Wait, waits up to TimeoutMs for it to end. Answers whether the start succeeded.
bool RunElevated(const std::string& file, const std::vector<std::string>& args, uint32_t timeoutMs, bool wait);
// Splits a command line the way the program's own command lines are quoted ("a b" c -> a b | c).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Opens the address in the user's default browser (xdg-open), without a shell.
void OpenURL(const std::string& url);

// True when the program was started from its development environment (a parent process named qtcreator).
bool RunningInIDE();

// Synthetic key strokes go to the GUI layer, which installs a sink (the data-aware controls pass Tab on).
enum TShiftFlag : uint8_t { ssShift = 1, ssAlt = 2, ssCtrl = 4 };
class IKeyStrokeSink {
 public:
  virtual ~IKeyStrokeSink() = default;
  virtual void KeyDown(uint16_t key, bool extended) = 0;
  virtual void KeyUp(uint16_t key, bool extended) = 0;
};
// Installs the sink (nullptr: none) for the scope's life. The caller keeps ownership.
[[nodiscard]] TScopedInstall<IKeyStrokeSink*> InstallKeyStrokeSink(IKeyStrokeSink* sink);
inline constexpr uint16_t VK_TAB = 0x09, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12;
// Presses Ctrl, Shift, Alt as Shift says, the key down and up, then releases Alt, Shift, Ctrl.
// Nothing happens while no sink is installed.
void SendKeyStroke(uint16_t key, uint8_t shift, bool extended);

}  // namespace kv::VXLib
