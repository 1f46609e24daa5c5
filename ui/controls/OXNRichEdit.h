// TOXNRichEdit, the data-aware rich edit: the rich text of a BLOB property (a text document's "Text")
// shown and edited in a QTextEdit, on the mixin of OXNDataControl.h. The text is kept as HTML written and
// read by QTextDocument, as the text documents and their report keep it (reports/model/ArchiveNodes.h); a BLOB
// holding RTF (a document of an earlier program) is shown as its plain text and stored as HTML once
// edited. Used by the text document window and the editors.
#pragma once

#include <QTextEdit>

#include "controls/OXNDataControl.h"

namespace kv {

class TOXNRichEdit : public QTextEdit, public TOXNFieldControl<OXNFieldDataLink> {
 public:
  explicit TOXNRichEdit(QWidget* parent = nullptr);
  bool GetReadOnly() override { return isReadOnly(); }
  void SetReadOnly(bool value) override { setReadOnly(value); }
  // The property's HTML (or an RTF document's plain text); empty without a current node.
  void LoadValue() override;
  // The whole text as HTML into the property, replacing its content.
  void StoreValue() override;

  // Writes a deferred change: only when the link can update, a property is named, OXNDeferredUpdate is
  // set and the text changed since it was last written or loaded.
  void ForceUpdate();
  // The text changed since it was last written or loaded (a window that loads a file into the control
  // sets it itself).
  bool ModifiedAfterLastUpdate() const { return FModifiedAfterLastUpdate; }
  void SetModifiedAfterLastUpdate(bool value) { FModifiedAfterLastUpdate = value; }

  // Changes stay in the control until ForceUpdate; otherwise every change writes the whole text.
  bool OXNDeferredUpdate = false;
  // Fired after each write, inside the updating bracket.
  TOXNNotifyEvent OnDataChange;

 private:
  void Changed();
  bool FModifiedAfterLastUpdate = false;
};

}  // namespace kv
