// TDeklaracja_XMLBuilder: the base of the declaration and attachment builders whose positions follow the
// form version's schema: writes PozycjeSzczegolowe by the schema walk (SchemaPositions.h) and reads the
// statement texts of the schema. The concrete builder classes of the form versions derive from it.
#pragma once

#include <string>
#include <string_view>

#include "efiling/core/XMLBuilder.h"

namespace kv {

class TDeklaracja_XMLBuilder : public TXMLBuilder {
 public:
  using TXMLBuilder::TXMLBuilder;

  // Appends PozycjeSzczegolowe (own prefix) with the form's positions in the order of the schema file
  // (empty: FPlikSchemy; both empty: "Nie podano pliku schemy."); with leaveOpen the closing tag is left to
  // the caller.
  void ProcessSchema(std::string_view schema = {}, bool leaveOpen = false);
  // Reads the statement texts of the schema file (empty: FPlikSchemy) into FPouczenie, FPouczenie1,
  // FPouczenie2 and FOswiadczenie; FPouczenie and FOswiadczenie are cleared first.
  void ReadPouczenie(std::string_view schema = {});

  const std::string& Pouczenie() const { return FPouczenie; }
  const std::string& Oswiadczenie() const { return FOswiadczenie; }

 protected:
  std::string SchemaName(std::string_view schema) const;

  std::string FPouczenie, FPouczenie1, FPouczenie2, FOswiadczenie;
};

}  // namespace kv
