/*
 * Applies the rules around the questions asked during a run. The password and the two "all"
 * answers are kept in gSfx, so later calls reuse them, and a cancelled password or replace
 * question sets breakState there. A missing hook counts as Cancel for password and volume, and as
 * a failure for replacing.
 */
#include "ui/prompts.h"

#include "driver/sfx_state.h"
#include "platform/text.h"
#include "ui/user_interface.h"

// Declared by the platform layer (attributes by name).
bool ClearFileAttr(const char* name, const WChar* nameW);

bool AskPassword(char* out, const char* fileName) {
  if (gSfx.password[0] == 0) {
    bool ok = gUi.askPassword != nullptr && gUi.askPassword(fileName, gSfx.password);
    if (!ok) {
      // Clears what the hook may have written, since a nonzero first byte would count as the
      // remembered password next time.
      MemFill(gSfx.password, 0, sizeof gSfx.password);
      out[0] = 0;
      gSfx.breakState = kStopRequested;
      return false;
    }
  }
  StrCopyN(out, gSfx.password, 127);
  out[127] = 0;
  // An accepted but empty password gives false without requesting a stop, and the next call asks
  // again.
  return out[0] != 0;
}

bool AskNextVolume(char* volumeName) {
  return gUi.askNextVolume != nullptr && gUi.askNextVolume(volumeName);
}

int AskReplace(char* answer, char* fileName, u64 newSize, u32 newTime) {
  for (;;) {
    int result;
    if (gSfx.overwriteAll) {
      result = kReplaceYes;
    } else if (gSfx.skipAll) {
      result = kReplaceNo;
    } else if (gUi.askReplace != nullptr) {
      ReplaceQuestion question = {fileName, newTime, newSize};
      result = gUi.askReplace(question);
    } else {
      result = kReplaceFailed;
    }
    switch (result) {
      case kReplaceYesAll:
        gSfx.overwriteAll = true;
        [[fallthrough]];
      case kReplaceYes:
        *answer = 'Y';
        ClearFileAttr(fileName, nullptr);
        break;
      case kReplaceNoAll:
        gSfx.skipAll = true;
        [[fallthrough]];
      case kReplaceNo:
        *answer = 'N';
        break;
      case kReplaceRename:
        if (gUi.askRename != nullptr && gUi.askRename(fileName)) {
          *answer = 'R';
          break;
        }
        continue;  // Cancel in the rename dialog asks the replace question again
      case kReplaceCancel:
        gSfx.breakState = kStopRequested;
        *answer = 'C';
        break;
      // Other results, such as kReplaceFailed, leave the answer unwritten, so the caller must
      // check the returned number.
      default:
        break;
    }
    return result;
  }
}
