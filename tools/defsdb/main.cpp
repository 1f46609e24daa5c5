// defsdb: builds the definitions database the program ships from the tables' readable sources.
//   defsdb <out.db> <table.csv>[@<key column>] ...
// Each source makes the table named after its file; a key column gives the table the columns ID and GUID
// (docs/formats/definitions-db.md).
#include <iostream>
#include <string>
#include <vector>

#include "defsdb/DefsDb.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: defsdb <out.db> <table.csv>[@<key column>] ...\n";
    return 2;
  }
  try {
    std::vector<kv::defsdb::TDefsTable> tables;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      const size_t at = arg.rfind('@');
      tables.push_back(at == std::string::npos ? kv::defsdb::ReadDefsTable(arg, "")
                                               : kv::defsdb::ReadDefsTable(arg.substr(0, at), arg.substr(at + 1)));
    }
    kv::defsdb::WriteDefsDatabase(argv[1], tables);
  } catch (const std::exception& e) {
    std::cerr << "defsdb: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
