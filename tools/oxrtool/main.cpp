// oxrtool: builds ".oxr" form definitions from their JSON source and dumps them back.
//   oxrtool build <source.json> <out.oxr>
//   oxrtool dump <in.oxr> <out-dir> [stem]   (writes <out-dir>/<stem>.json and the files it names)
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/Exceptions.h"
#include "oxrtool/OxrSource.h"

namespace {

// Returns the text before the last '/', or an empty string when there is none: "forms/pit.json"
// gives "forms".
std::string DirOf(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

// Drops the directory and only the last extension: "x/pit.v2.oxr" gives "pit.v2", and a name
// without a dot stays whole.
std::string StemOf(const std::string& path) {
  size_t s = path.find_last_of('/');
  std::string name = s == std::string::npos ? path : path.substr(s + 1);
  size_t d = name.find_last_of('.');
  return d == std::string::npos ? name : name.substr(0, d);
}

int Usage() {
  std::cerr << "usage: oxrtool build <source.json> <out.oxr>\n"
               "       oxrtool dump <in.oxr> <out-dir> [stem]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Both commands need at least three arguments; the exact count is checked per command, and a
  // mismatch falls through to Usage below.
  if (argc < 4) return Usage();
  std::string cmd = argv[1];
  try {
    if (cmd == "build" && argc == 4) {
      std::ifstream in(argv[2], std::ios::binary);
      if (!in) throw kv::Exception(std::string("oxrtool: cannot open ") + argv[2]);
      nlohmann::json src = nlohmann::json::parse(in);
      kv::OXNFormDefinition def;
      // The format number BuildDefinition returns is the one SaveToFile writes with.
      int format = kv::OxrSource::BuildDefinition(src, DirOf(argv[2]), def);
      def.SaveToFile(argv[3], format);
      return 0;
    }
    if (cmd == "dump" && (argc == 4 || argc == 5)) {
      kv::OXNFormDefinition def;
      // Set before loading, since the load reads it.
      def.RawRecords = true;
      def.LoadDefinitionFile(argv[2]);
      std::string stem = argc == 5 ? argv[4] : StemOf(argv[2]);
      nlohmann::json out = kv::OxrSource::DumpDefinition(def, argv[3], stem);
      std::ofstream o(std::string(argv[3]) + "/" + stem + ".json", std::ios::binary);
      o << out.dump(2) << "\n";
      // Checked after writing, so a failed open and a failed write both exit with 1.
      if (!o) throw kv::Exception("oxrtool: cannot write the dump");
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return Usage();
}
