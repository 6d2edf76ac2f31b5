/*
 * Keeps the user interface responsive during long work. Window messages and progress go through
 * optional hooks in gUi, and a break request is read from gSfx.breakState.
 */
#include "ui/progress.h"

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"

UserInterface gUi;

void PumpOneMessage() {
  if (gUi.pumpOneMessage != nullptr) gUi.pumpOneMessage();
}

void CheckBreak() {
  static bool started = false;
  static u32 startTime = 0;
  if (!started) {
    started = true;
    startTime = TickCount();
  }
  // Time runs from the first call; the unsigned difference stays right when the counter wraps.
  if (TickCount() - startTime <= 100) return;
  if (gSfx.breakState != kRunning) {
    SetErrorCode(kExitUserBreak);
    Exit(kExitUserBreak);
  }
  PumpOneMessage();
}

bool ProgressLine(const char* name, bool skipping) {
  InfoLine(LoadText(skipping ? kTextSkipping : kTextExtracting), name);
  PumpOneMessage();
  return gSfx.breakState == kRunning;
}

void ShowProgress(i64 total, i64 done, i64, i64) {
  if (gUi.setProgress != nullptr) gUi.setProgress(Percent(u64(done), u64(total)));
  PumpOneMessage();
}

void NoticeLine(const char* text) { InfoLine("%s", text); }

int Percent(u64 done, u64 total) {
  // Scaled down so that done * 100 cannot overflow.
  while (done > 1000000 && total > 1000000) {
    // Both shrink together to keep the ratio, but rounding can cost one: 3000000 of 6000000
    // becomes 11718 of 23437, giving 49.
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (total < done) return 100;
  return int(done * 100 / total);
}
