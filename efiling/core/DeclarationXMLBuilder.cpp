#include "efiling/core/DeclarationXMLBuilder.h"

#include "core/Exceptions.h"
#include "efiling/core/SchemaPositions.h"

namespace kv {

std::string TDeklaracja_XMLBuilder::SchemaName(std::string_view schema) const {
  std::string name(schema.empty() ? std::string_view(FPlikSchemy) : schema);
  if (name.empty()) throw Exception("Nie podano pliku schemy.");
  return name;
}

void TDeklaracja_XMLBuilder::ProcessSchema(std::string_view schema, bool leaveOpen) {
  const std::string text = ReadSchemaFile(SchemaName(schema));
  const std::string own = NameSpacePrefix();
  const std::string positions = WriteSchemaPositions(FForm, text, own, FKodSystemowy);
  AddLine("<" + own + "PozycjeSzczegolowe>");
  FXml += positions;
  if (!leaveOpen) AddLine("</" + own + "PozycjeSzczegolowe>");
}

void TDeklaracja_XMLBuilder::ReadPouczenie(std::string_view schema) {
  const std::string name = SchemaName(schema);
  FPouczenie.clear();
  FOswiadczenie.clear();
  TStatementTexts texts{FPouczenie, FPouczenie1, FPouczenie2, FOswiadczenie};
  ReadStatementTexts(ReadSchemaFile(name), texts);
  FPouczenie = std::move(texts.Pouczenie);
  FPouczenie1 = std::move(texts.Pouczenie1);
  FPouczenie2 = std::move(texts.Pouczenie2);
  FOswiadczenie = std::move(texts.Oswiadczenie);
}

}  // namespace kv
