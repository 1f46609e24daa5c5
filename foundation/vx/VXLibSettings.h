// VXLib, the settings database: the program settings store (TSettingsDatabase, "cfg" with the extension
// ".db" in the data folder), made on first use and kept to the end of the process. The tree views, column
// layouts, windows and print settings keep their state in it. Part of the maker's utility unit.
#pragma once

#include <string>

namespace kv {
class TSettingsDatabase;
}

namespace kv::VXLib {

// The settings store, opened on first use (raises the store's error when the file cannot be opened).
// GUI thread only.
TSettingsDatabase& SettingsDB();
// Closes the settings store (shut-down; tests that change the data folder); the next use opens it again.
void FreeSettingsDB();
// The settings store's file, which SettingsDB opens: "cfg.db" in the data folder.
std::string SettingsDBFile();

}  // namespace kv::VXLib
