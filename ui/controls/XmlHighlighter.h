// TXmlHighlighter: the colours of XML text shown read-only (a declaration before it is sent, a receipt
// of its delivery): element tags, attribute names, attribute values and entities. Used by the sending
// window (efiling) and the form properties dialog (pitwizard).
#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace kv {

class TXmlHighlighter : public QSyntaxHighlighter {
 public:
  explicit TXmlHighlighter(QTextDocument* document);

 protected:
  void highlightBlock(const QString& text) override;

 private:
  QTextCharFormat FTag, FAttribute, FValue, FEntity;
};

}  // namespace kv
