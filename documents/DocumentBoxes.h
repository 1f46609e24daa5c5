// The message boxes of the document windows (print dialog, PDF window, rich-text editor, data tree
// editor): an error box with its caption, and a question with OK and Cancel. Tests install a handler that
// records the boxes and answers for the user. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "core/ScopedInstall.h"

class QWidget;

namespace kv {

enum class TDocumentBox : uint8_t { dbError, dbWarning, dbOkCancel, dbCancelYesNo };
// The answers: OK, Cancel, Yes, No (a handler's true is OK; the error and warning boxes' answer is ignored).
inline constexpr int kBoxOk = 1, kBoxCancel = 2, kBoxYes = 6, kBoxNo = 7;
using TDocumentBoxHandler =
    std::function<int(TDocumentBox kind, const std::string& text, const std::string& caption)>;
[[nodiscard]] TScopedInstall<TDocumentBoxHandler> InstallDocumentBoxHandler(TDocumentBoxHandler handler);

void ShowErrorBox(QWidget* where, const std::string& text, const std::string& caption);
void ShowWarningBox(QWidget* where, const std::string& text, const std::string& caption);
bool AskOkCancel(QWidget* where, const std::string& text, const std::string& caption);
// The question with Anuluj, Tak and Nie and the exclamation icon: kBoxCancel, kBoxYes or kBoxNo.
int AskCancelYesNo(QWidget* where, const std::string& text, const std::string& caption);

}  // namespace kv
