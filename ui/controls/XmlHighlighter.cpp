// TXmlHighlighter: regular expressions over each line of the text.
#include "controls/XmlHighlighter.h"

#include <QColor>
#include <QRegularExpression>

namespace kv {

// Four character formats that differ only in foreground colour are built once and reused for every
// block.
TXmlHighlighter::TXmlHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
  FTag.setForeground(QColor(0, 0, 160));
  FAttribute.setForeground(QColor(160, 0, 0));
  FValue.setForeground(QColor(128, 0, 128));
  FEntity.setForeground(QColor(0, 128, 0));
}

void TXmlHighlighter::highlightBlock(const QString& text) {
  // The expressions are static, so they are compiled once for all blocks. Each block is matched
  // alone, so a quoted value that spans lines is not coloured.
  static const QRegularExpression tag(R"(</?[\w:.-]+|/?>|<\?[\w:.-]*|\?>)");
  static const QRegularExpression attribute(R"(([\w:.-]+)\s*=\s*("[^"]*"|'[^']*'))");
  static const QRegularExpression entity(R"(&[#\w]+;)");
  // The passes run tags, then attributes, then entities. A later setFormat wins on shared
  // characters, so an entity inside a value keeps the entity colour.
  for (auto it = tag.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), FTag);
  }
  for (auto it = attribute.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    // Group 1 is the name and group 2 the value with its quotes. The equals sign keeps the default
    // format.
    setFormat(static_cast<int>(m.capturedStart(1)), static_cast<int>(m.capturedLength(1)), FAttribute);
    setFormat(static_cast<int>(m.capturedStart(2)), static_cast<int>(m.capturedLength(2)), FValue);
  }
  for (auto it = entity.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()), FEntity);
  }
}

}  // namespace kv
