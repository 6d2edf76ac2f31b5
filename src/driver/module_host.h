// The module's side of the extraction: the answers of its dialogs (through
// gUi), its log window (through the error state), its break state (gSfx), and
// the one session of the run, so that a password typed for the comment is not
// asked again for the files.
//
// Nothing below the driver ends the process; the module ends it here, with
// the exit routine, when a session was stopped by a fatal error.
#pragma once

#include "extract/extraction_host.h"
#include "platform/base.h"

class ModuleHost final : public ExtractionHost {
 public:
  void Log(bool isError, int textId, const char* arg) override;
  bool AskPassword(const char* name, char* password) override;
  bool AskNextVolume(char* name) override;
  bool AskRetryWrite(const char* name) override;
  void Progress(u64 done, u64 total) override;
  void Idle() override;
  // The break check: for the first 100 ms of the process it answers true;
  // then false when a break was requested, else it takes one window message.
  bool KeepGoing() override;
  bool BreakRequested() override;
  void RequestBreak() override;
  ReplaceChoice AskReplace(ReplaceQuestion& question) override;
  bool AskRename(char* name) override;
};

// The session of the module's run (its host is the module's).
ExtractionSession& ModuleSession();
// Before each piece of archive work: the session's exit code back to 0, as the
// error state's own (BeginArchiveWork).
void BeginModuleArchiveWork();
// After it: a stopped session ends the process with its code; otherwise the
// code joins the error state's.
void EndModuleArchiveWork();

// Dispatches at most one pending window message (through gUi).
void PumpOneMessage();
// done * 100 / total on the full 64-bit values, 0 for an empty total, 100 when
// done is beyond total.
int Percent(u64 done, u64 total);
