// Reading the definitions tables' sources and writing the definitions database (DefsDb.h).
#include "defsdb/DefsDb.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/Exceptions.h"
#include "sql/SQLite.h"

namespace kv::defsdb {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
  throw Exception(file + ":" + std::to_string(line) + ": " + what);
}

// The cells of one line: ";" separates, '"' quotes (a quote inside doubled).
std::vector<std::string> SplitCells(std::string_view line, const std::string& file, int lineNo) {
  // Starts with one empty cell, so a line without ';' gives one cell and a trailing ';' adds an
  // empty last cell.
  std::vector<std::string> cells(1);
  bool quoted = false;
  // A quote opens quoting only at the start of a cell; elsewhere it is kept as an ordinary
  // character, and text after a closing quote joins the same cell. For a;"b;""c""" the cells are a
  // and b;"c".
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        cells.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        // A doubled quote inside quotes is one literal quote; advancing i consumes its second
        // half.
        cells.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && cells.back().empty()) {
      quoted = true;
    } else if (c == ';') {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  if (quoted) Fail(file, lineNo, "a quoted cell is not closed");
  return cells;
}

// An SQL identifier from a column name: in double quotes (the names come from the reviewed sources, and are
// still quoted so that no name can change the statement).
std::string Identifier(const std::string& name) {
  std::string out = "\"";
  // Each quote inside the name is doubled, so a"b becomes "a""b".
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

TDefsTable ParseDefsTable(std::string_view text, const std::string& file, const std::string& name,
                          const std::string& keyColumn) {
  TDefsTable table;
  table.Name = name;
  table.KeyColumn = keyColumn;
  // The key's column index, -1 when the table has no key.
  int key = -1;
  std::set<std::string> keys;
  // lineNo counts every physical line, comments and blanks included, so messages point at the
  // right source line.
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Stripping CR makes files with CRLF line ends read the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    std::vector<std::string> cells = SplitCells(line, file, lineNo);
    if (table.Columns.empty()) {
      std::set<std::string> seen;
      for (const std::string& column : cells) {
        if (column.empty()) Fail(file, lineNo, "a column without a name");
        // ID and GUID are refused in every table because the writer adds columns of those names to
        // keyed tables.
        if (column == "ID" || column == "GUID") Fail(file, lineNo, "the column " + column + " is made by the build");
        if (!seen.insert(column).second) Fail(file, lineNo, "the column " + column + " is named twice");
      }
      table.Columns = std::move(cells);
      if (!keyColumn.empty()) {
        for (size_t c = 0; c < table.Columns.size(); ++c)
          if (table.Columns[c] == keyColumn) key = static_cast<int>(c);
        if (key < 0) Fail(file, lineNo, "no key column " + keyColumn);
      }
      continue;
    }
    // Each row must match the header's width exactly; a trailing ';' counts as one more cell.
    if (cells.size() != table.Columns.size())
      Fail(file, lineNo, std::to_string(cells.size()) + " cells in a row of " + std::to_string(table.Columns.size()) +
                             " columns");
    if (key >= 0) {
      const std::string& k = cells[key];
      // At most twelve digits because DefsRowGUID pads the key into a twelve-character field;
      // duplicates are compared as text.
      const bool digits = !k.empty() && k.size() <= 12 &&
                          std::all_of(k.begin(), k.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
      if (!digits) Fail(file, lineNo, "the key \"" + k + "\" is not 1 to 12 digits");
      if (!keys.insert(k).second) Fail(file, lineNo, "the key " + k + " is given twice");
    }
    table.Rows.push_back(std::move(cells));
  }
  // Also reached for an empty text, when lineNo is still 0.
  if (table.Columns.empty()) Fail(file, lineNo, "no header line naming the columns");
  return table;
}

TDefsTable ReadDefsTable(const std::string& file, const std::string& keyColumn) {
  // Binary mode keeps CR characters, which ParseDefsTable strips itself. The table's name is the
  // file's stem, so dir/x.csv gives x.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception(file + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return ParseDefsTable(text.str(), file, fs::path(file).stem().string(), keyColumn);
}

std::string DefsRowGUID(std::string_view key) {
  // The key must be at most twelve characters; key 42 gives ten zeros followed by 42 in the last
  // group.
  return "{5553D7F1-8E2A-4B6C-A0D4-" + std::string(12 - key.size(), '0') + std::string(key) + "}";
}

void WriteDefsDatabase(const std::string& file, const std::vector<TDefsTable>& tables) {
  // Everything is built in file + ".new" and renamed at the end, so an existing database is
  // replaced only by a whole one; a leftover temporary is removed first, ignoring errors.
  const std::string temporary = file + ".new";
  std::error_code ec;
  fs::remove(temporary, ec);
  try {
    {
      // This block ends the database and transaction objects' lifetime before the rename.
      TSQLiteDatabase db(temporary);
      TSQLTransaction transaction(db);
      for (const TDefsTable& table : tables) {
        const bool keyed = !table.KeyColumn.empty();
        std::string create = "CREATE TABLE " + Identifier(table.Name) + " (";
        std::string insert = "INSERT INTO " + Identifier(table.Name) + " VALUES (";
        if (keyed) {
          create += "ID INTEGER, GUID TEXT, ";
          insert += "?, ?, ";
        }
        for (size_t c = 0; c < table.Columns.size(); ++c) {
          create += (c ? ", " : "") + Identifier(table.Columns[c]) + " TEXT";
          insert += c ? ", ?" : "?";
        }
        db.Exec(create + ")");
        TSQLQuery query(db, insert + ")");
        // Found again from the header; it stays -1 for an unkeyed table, where it is never read.
        int key = -1;
        for (size_t c = 0; c < table.Columns.size(); ++c)
          if (table.Columns[c] == table.KeyColumn) key = static_cast<int>(c);
        // IDs restart at 1 for each table and follow the rows' order.
        int64_t id = 0;
        for (const std::vector<std::string>& row : table.Rows) {
          // SQLite parameters are numbered from 1; in a keyed row, ID and GUID take the first two.
          int param = 1;
          if (keyed) {
            query.Bind(param++, ++id);
            query.Bind(param++, DefsRowGUID(row[key]));
          }
          for (const std::string& cell : row) {
            // An empty cell is stored as NULL, not as an empty string.
            if (cell.empty()) {
              query.BindNull(param++);
            } else {
              query.Bind(param++, cell);
            }
          }
          query.Execute();
        }
      }
      transaction.Commit();
    }
    fs::rename(temporary, file);
  } catch (const ESQLError& e) {
    // On these failures the temporary is removed and the error is raised again as kv::Exception
    // naming the target file.
    fs::remove(temporary, ec);
    throw Exception(file + ": " + e.what());
  } catch (const fs::filesystem_error& e) {
    fs::remove(temporary, ec);
    throw Exception(file + ": " + e.what());
  }
}

}  // namespace kv::defsdb
