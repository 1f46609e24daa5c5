/*
 * Sends every box through Show. If a handler is installed, it gives the answer and no dialog
 * appears; otherwise a QMessageBox of that kind opens and its button is turned into a kBox
 * constant. The handler is a function-local static that ExchangeHandler swaps, giving back the one
 * it replaced; InstallDocumentBoxHandler hands that swap to a TScopedInstall.
 */
#include "documents/DocumentBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace kv {

namespace {
TDocumentBoxHandler& Handler() {
  static TDocumentBoxHandler handler;
  return handler;
}

TDocumentBoxHandler ExchangeHandler(TDocumentBoxHandler handler) noexcept {
  // After the swap, the parameter holds the previous handler, which is then returned.
  std::swap(Handler(), handler);
  return handler;
}

int Show(QWidget* where, TDocumentBox kind, const std::string& text, const std::string& caption) {
  if (Handler()) return Handler()(kind, text, caption);
  QString t = QString::fromStdString(text), c = QString::fromStdString(caption);
  switch (kind) {
    case TDocumentBox::dbError: QMessageBox::critical(where, c, t); return kBoxOk;
    case TDocumentBox::dbWarning: QMessageBox::warning(where, c, t); return kBoxOk;
    case TDocumentBox::dbOkCancel:
      return QMessageBox::information(where, c, t, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok
                 ? kBoxOk
                 : kBoxCancel;
    case TDocumentBox::dbCancelYesNo: {
      QMessageBox box(QMessageBox::Warning, c, t, QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No, where);
      // The standard buttons get Polish captions; the answers are still read from the standard
      // button codes.
      box.button(QMessageBox::Cancel)->setText(QString::fromUtf8("Anuluj"));
      box.button(QMessageBox::Yes)->setText(QString::fromUtf8("Tak"));
      box.button(QMessageBox::No)->setText(QString::fromUtf8("Nie"));
      int answer = box.exec();
      return answer == QMessageBox::Yes ? kBoxYes : answer == QMessageBox::No ? kBoxNo : kBoxCancel;
    }
  }
  // Reached only for a kind value outside the enum's cases.
  return kBoxCancel;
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
  return Show(where, TDocumentBox::dbOkCancel, text, caption) == kBoxOk;
}
int AskCancelYesNo(QWidget* where, const std::string& text, const std::string& caption) {
  int answer = Show(where, TDocumentBox::dbCancelYesNo, text, caption);
  // Any handler answer other than yes or no becomes cancel; for example, a handler returning
  // kBoxOk (1) yields kBoxCancel (2).
  return answer == kBoxYes || answer == kBoxNo ? answer : kBoxCancel;
}

}  // namespace kv
