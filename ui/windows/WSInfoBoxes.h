// The message boxes of TWSWindows (windows/WSWindows.h) in plain types: the message box's own button and
// result enumerations (dbforms/InfoFrm.h) share their names with those of workspaces/Services.h, so the
// two are never seen by one unit; this header stands between them. Used only by WSWindows.cpp.
#pragma once

#include <string>

namespace kv {

class TBaseDBTree;
class OXNUpdateFailedException;

namespace WSInfoBoxes {

enum class TAnswer { OK, Cancel, Yes, No, Other };

// A truly modal (or semi-modal) box with OK alone or Yes and No; Picture: 0 stop, 1 information,
// 2 exclamation, 3 question.
TAnswer Show(TBaseDBTree* database, const std::string& header, const std::string& message, bool yesNo,
             int picture, bool forceTrueModal);
int ShowUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal);

}  // namespace WSInfoBoxes
}  // namespace kv
