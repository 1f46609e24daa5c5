// The builder of the definitions database "cdb/defs.db" the program ships: reads the tables' readable
// sources (a CSV file per table) and writes them into a new SQLite file. Used by the defsdb tool that the
// build runs, and by its tests. The format of the sources and of the database: docs/formats/definitions-db.md.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::defsdb {

// One table read from its source. An empty cell is no value (NULL in the database).
struct TDefsTable {
  std::string Name;                               // the table: the source file's name without ".csv"
  std::vector<std::string> Columns;               // the source's header line, in order
  std::vector<std::vector<std::string>> Rows;     // as many cells as columns each
  std::string KeyColumn;                          // empty, or the column the rows' ID and GUID come from
};

// Reads a table from its source: "#" lines and blank lines are comments; the first other line names the
// columns; every other line is a row of cells separated by ";" (a cell may be quoted with '"', a quote
// inside written twice). With a key column, its cells must be 1 to 12 decimal digits, each once.
// Raises kv::Exception "<file>:<line>: <what>" for a source it cannot read.
TDefsTable ReadDefsTable(const std::string& file, const std::string& keyColumn);
// The same from text already read (file is only named in the messages).
TDefsTable ParseDefsTable(std::string_view text, const std::string& file, const std::string& name,
                          const std::string& keyColumn);

// The GUID of a keyed row: {5553D7F1-8E2A-4B6C-A0D4-kkkkkkkkkkkk}, the key right-aligned in the last
// twelve digits with leading zeros. Stable from one build to the next, so a node made from a row stays
// that row's node.
std::string DefsRowGUID(std::string_view key);

// Writes the tables into a new database at file (replacing one that is there only once it is whole):
// every source column as TEXT, and for a keyed table first "ID" (INTEGER, the row's number from 1) and
// "GUID" (TEXT). Raises kv::Exception on failure.
void WriteDefsDatabase(const std::string& file, const std::vector<TDefsTable>& tables);

}  // namespace kv::defsdb
