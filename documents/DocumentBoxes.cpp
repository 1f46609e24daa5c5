#include "documents/DocumentBoxes.h"

#include <QMessageBox>

namespace kv {

namespace {
TDocumentBoxHandler& Handler() {
  static TDocumentBoxHandler handler;
  return handler;
}

TDocumentBoxHandler ExchangeHandler(TDocumentBoxHandler handler) noexcept {
  std::swap(Handler(), handler);
  return handler;
}

bool Show(QWidget* where, TDocumentBox kind, const std::string& text, const std::string& caption) {
  if (Handler()) return Handler()(kind, text, caption);
  QString t = QString::fromStdString(text), c = QString::fromStdString(caption);
  switch (kind) {
    case TDocumentBox::dbError: QMessageBox::critical(where, c, t); return true;
    case TDocumentBox::dbWarning: QMessageBox::warning(where, c, t); return true;
    case TDocumentBox::dbOkCancel:
      return QMessageBox::information(where, c, t, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  }
  return false;
}
}  // namespace

TScopedInstall<TDocumentBoxHandler> InstallDocumentBoxHandler(TDocumentBoxHandler handler) {
  return TScopedInstall<TDocumentBoxHandler>(&ExchangeHandler, std::move(handler));
}

void ShowErrorBox(QWidget* where, const std::string& text, const std::string& caption) {
  Show(where, TDocumentBox::dbError, text, caption);
}
void ShowWarningBox(QWidget* where, const std::string& text, const std::string& caption) {
  Show(where, TDocumentBox::dbWarning, text, caption);
}
bool AskOkCancel(QWidget* where, const std::string& text, const std::string& caption) {
  return Show(where, TDocumentBox::dbOkCancel, text, caption);
}

}  // namespace kv
