/*
 * Turns plain arguments into the message box's own button set and picture, shows the box through
 * kv::ShowInfo with no owner window, and maps its result back to TAnswer, so callers never see the
 * enumerations of dbforms/InfoFrm.h.
 */
#include "windows/WSInfoBoxes.h"

#include "dbforms/InfoFrm.h"

namespace kv::WSInfoBoxes {

TAnswer Show(TBaseDBTree* database, const std::string& header, const std::string& message, bool yesNo,
             int picture, bool forceTrueModal) {
  const TButtonsSet buttons = yesNo ? TButtonsSet{btYes, btNo} : TButtonsSet{btOK};
  const TInfoPictures pictures[] = {pctStop, pctInformation, pctExclamation, pctQuestion};
  // A picture outside 0-3 falls back to information; for example, -1 or 5 shows pctInformation.
  const TInfoPictures shown = picture >= 0 && picture < 4 ? pictures[picture] : pctInformation;
  switch (kv::ShowInfo(database, nullptr, header, message, buttons, shown, forceTrueModal)) {
    case drOK: return TAnswer::OK;
    case drCancel: return TAnswer::Cancel;
    case drYes: return TAnswer::Yes;
    case drNo: return TAnswer::No;
    default: return TAnswer::Other;
  }
}

int ShowUpdateFailed(TBaseDBTree* database, const OXNUpdateFailedException& e, bool forceTrueModal) {
  return static_cast<int>(kv::ShowInfoUpdateFailed(database, nullptr, e, forceTrueModal));
}

}  // namespace kv::WSInfoBoxes
