// The message boxes of the document windows (print dialog, PDF window, rich-text editor, data tree
// editor): an error box with its caption, and a question with OK and Cancel. Tests install a handler that
// records the boxes and answers for the user. GUI thread only.
#pragma once

#include <functional>
#include <string>

#include "core/ScopedInstall.h"

class QWidget;

namespace kv {

enum class TDocumentBox : uint8_t { dbError, dbWarning, dbOkCancel };
// Answers True for OK (the error and warning boxes' answer is ignored).
using TDocumentBoxHandler =
    std::function<bool(TDocumentBox kind, const std::string& text, const std::string& caption)>;
[[nodiscard]] TScopedInstall<TDocumentBoxHandler> InstallDocumentBoxHandler(TDocumentBoxHandler handler);

void ShowErrorBox(QWidget* where, const std::string& text, const std::string& caption);
void ShowWarningBox(QWidget* where, const std::string& text, const std::string& caption);
bool AskOkCancel(QWidget* where, const std::string& text, const std::string& caption);

}  // namespace kv
