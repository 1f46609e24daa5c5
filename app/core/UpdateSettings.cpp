/*
 * Reads the update settings from a plain Name=Value text file, one line at a time, trimming each
 * line and both sides of the first '='. A file that cannot be opened makes the first getline fail,
 * so the defaults come back unchanged.
 */
#include "app/core/UpdateSettings.h"

#include <fstream>

namespace kv {

namespace {

// Trimming '\r' as well lets files with CRLF line ends parse; a line of blanks gives an empty
// string.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

TUpdateSettings ReadUpdateSettings(const std::string& fileName) {
  TUpdateSettings settings;
  std::ifstream in(fileName);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Only the first '=' splits the line, so a value may itself contain '='.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    // A later line with the same name overrides an earlier one.
    if (name == "Url") settings.Url = value;
    else if (name == "Url2") settings.Url2 = value;
    else if (name == "Url3") settings.Url3 = value;
    else if (name == "PublicKey") settings.PublicKey = value;
    else if (name == "AllowPlainHttp") settings.AllowPlainHttp = value == "1";
  }
  return settings;
}

}  // namespace kv
