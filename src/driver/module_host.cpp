#include "driver/module_host.h"

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "platform/time.h"
#include "ui/text_table.h"
#include "ui/user_interface.h"

UserInterface gUi;

namespace {

// The host keeps no state of its own (its answers come from gUi and gSfx):
// a constant object, which the module holds with its read-only data.
const ModuleHost gModuleHost{};
ExtractionSession gModuleSession(const_cast<ModuleHost*>(&gModuleHost));

}  // namespace

void ModuleHost::Log(bool isError, int textId, const char* arg) {
  if (textId == kTextNone) {
    if (isError) ErrorLine(nullptr);
    return;
  }
  // The system's error value stays for the report after the line; it is
  // taken before the text is loaded, since finding the text may change it.
  u32 lastError = GetLastErrorValue();
  const char* format = LoadText(textId);
  if (!isError) {
    if (arg != nullptr)
      InfoLine(format, arg);
    else
      InfoLine(format);
  } else if (arg != nullptr) {
    ErrorLine(format, arg);
  } else {
    ErrorLine(format);
  }
  if (lastError != 0) SetLastErrorValue(lastError);
}

bool ModuleHost::AskPassword(const char* name, char* password) {
  return gUi.askPassword != nullptr && gUi.askPassword(name, password);
}

bool ModuleHost::AskNextVolume(char* name) { return gUi.askNextVolume != nullptr && gUi.askNextVolume(name); }

bool ModuleHost::AskRetryWrite(const char* name) { return ::AskRetryWrite(name); }

void ModuleHost::Progress(u64 done, u64 total) {
  if (gUi.setProgress != nullptr) gUi.setProgress(Percent(done, total));
  PumpOneMessage();
}

void ModuleHost::Idle() { PumpOneMessage(); }

bool ModuleHost::KeepGoing() {
  static bool started = false;
  static u32 startTime = 0;
  if (!started) {
    started = true;
    startTime = TickCount();
  }
  if (TickCount() - startTime <= 100) return true;
  if (gSfx.breakState != kRunning) return false;
  PumpOneMessage();
  return true;
}

bool ModuleHost::BreakRequested() { return gSfx.breakState != kRunning; }

void ModuleHost::RequestBreak() { gSfx.breakState = kStopRequested; }

ReplaceChoice ModuleHost::AskReplace(ReplaceQuestion& question) {
  return gUi.askReplace != nullptr ? gUi.askReplace(question) : kReplaceFailed;
}

bool ModuleHost::AskRename(char* name) { return gUi.askRename != nullptr && gUi.askRename(name); }

ExtractionSession& ModuleSession() { return gModuleSession; }

void BeginModuleArchiveWork() {
  BeginArchiveWork();
  gModuleSession.code = 0;
}

void EndModuleArchiveWork() {
  if (gModuleSession.Stopped()) Exit(gModuleSession.code);
  if (gModuleSession.code != 0) SetErrorCode(gModuleSession.code);
}

void PumpOneMessage() {
  if (gUi.pumpOneMessage != nullptr) gUi.pumpOneMessage();
}

int Percent(u64 done, u64 total) {
  // Scaled down so that done * 100 cannot overflow.
  while (done > 1000000 && total > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  if (total == 0) return 0;
  if (total < done) return 100;
  return int(done * 100 / total);
}
