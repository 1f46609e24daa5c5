// The button that closed a message window, as the workspaces ask for windows (workspaces/Services.h) and
// the program's message box answers (ui's dbforms/InfoFrm.h): one enumeration for both.
#pragma once

namespace kv {

enum TDialogResult { drOK, drCancel, drRetry, drIgnore, drAbort, drYes, drNo, drNoToAll, drYesToAll };

}  // namespace kv
