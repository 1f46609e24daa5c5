// The closing rules over the open database windows (CloseRules.h).
#include "app/core/CloseRules.h"

namespace kv {

bool CanCloseApp(IDBWindowList& windows, bool dontAskUser) {
  const IDBWindowList::TWindow active = windows.ActiveWindow();
  const std::vector<IDBWindowList::TWindow> listed = windows.Windows();
  // Every window is asked, and all must agree: one window without changes does not speak for the others.
  bool answer = true;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it)
    if (windows.Listed(*it) && !windows.CanBeClosed(*it, true)) answer = false;
  if (!answer && !dontAskUser) {
    answer = true;
    for (IDBWindowList::TWindow window : listed) {
      if (!windows.Listed(window)) continue;
      windows.BringToFront(window);
      if (!windows.CanBeClosed(window, false)) {
        answer = false;
        break;
      }
    }
  }
  if (!answer && active != nullptr && windows.ActiveWindow() != active) windows.Activate(active);
  return answer;
}

void CloseAllDBForms(IDBWindowList& windows, bool force, bool afterDBFailure) {
  if (!force && !CanCloseApp(windows, false)) return;
  const std::vector<IDBWindowList::TWindow> listed = windows.Windows();
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    if (!windows.Listed(*it)) continue;  // closed with another one
    windows.RequestClose(*it, force, afterDBFailure);
    windows.Remove(*it);
  }
}

}  // namespace kv
