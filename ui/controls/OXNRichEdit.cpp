// The data-aware rich edit (OXNRichEdit.h).
#include "controls/OXNRichEdit.h"

#include <string_view>

#include "engine/MemBuffer.h"
#include "engine/OXNObject.h"
#include "reports/model/ArchiveNodes.h"

namespace kv {

using UIBridge::Q;
using UIBridge::S;

namespace {

// Documents of earlier programs begin as RTF does.
bool IsRtf(std::string_view bytes) { return bytes.substr(0, 5) == "{\\rtf"; }

}  // namespace

TOXNRichEdit::TOXNRichEdit(QWidget* parent) : QTextEdit(parent), TOXNFieldControl(this) {
  setAcceptRichText(true);
  InitDataLink();
  QObject::connect(this, &QTextEdit::textChanged, this, [this] { Entry([this] { Changed(); }); });
}

void TOXNRichEdit::LoadValue() {
  OXNObject* o = Object();
  if (o == nullptr) {
    clear();
  } else {
    const TMemBuffer& blob = o->GetBLOB(Prop());
    const auto* data = reinterpret_cast<const char*>(blob.Data());  // loads the content first
    const std::string_view bytes(data, blob.DataLen());
    if (bytes.empty())
      clear();
    else if (IsRtf(bytes))
      setPlainText(Q(RtfToPlainText(bytes)));
    else
      setHtml(Q(std::string(bytes)));
  }
  // The change event of the load marked the text changed; it is what the node holds.
  FModifiedAfterLastUpdate = false;
}

void TOXNRichEdit::StoreValue() {
  OXNObject* o = Edit();
  const std::string html = S(toHtml());
  o->GetBLOB(Prop()).Write(html.data(), html.size());
  FModifiedAfterLastUpdate = false;
}

void TOXNRichEdit::Changed() {
  FModifiedAfterLastUpdate = true;
  if (!DataLink().CanUpdate() || !HasPropName() || OXNDeferredUpdate) return;
  RunStore([this] {
    if (OnDataChange) OnDataChange(this);
  });
}

void TOXNRichEdit::ForceUpdate() {
  if (!OXNDeferredUpdate || !FModifiedAfterLastUpdate) return;
  RunStore([this] {
    if (OnDataChange) OnDataChange(this);
  });
}

}  // namespace kv
