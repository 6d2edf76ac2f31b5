/*
 * Passes a run's messages, questions and progress to an optional host and keeps the exit code,
 * error count and password itself. Stop sets the one flag that closes the way to the host for
 * lines, questions and progress, so a final message has to go out before it. Break requests and
 * queries still reach the host after a stop, and a password already held is still handed out.
 */
#include "archive/archive_host.h"

#include "crypto/wipe.h"
#include "platform/disk_file.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/text.h"

ArchiveSession::ArchiveSession(ArchiveHost* runHost) : host(runHost), code(0), errorLines(0), stopped(false) {
  MemFill(password, 0, sizeof password);
}

ArchiveSession::~ArchiveSession() { WipeMemory(password, sizeof password); }

void ArchiveSession::Report(int textId, const char* arg) {
  // During a break the line is dropped and errorLines stays unchanged; ErrorLine has no such
  // check.
  if (stopped || BreakRequested()) return;
  ErrorLine(textId, arg);
}

#if !VAZ_SMALL_CODE
void ArchiveSession::ReportFailure(int textId, const char* arg, u32 systemError) {
  if (stopped || BreakRequested()) return;
  if (host != nullptr) host->LogFailure(textId, arg, systemError);
  errorLines++;
}
#endif

void ArchiveSession::ErrorLine(int textId, const char* arg) {
  if (stopped) return;
  if (host != nullptr) host->Log(true, textId, arg);
  errorLines++;
}

void ArchiveSession::CountErrorLine() { ErrorLine(kTextNone, nullptr); }

void ArchiveSession::Info(int textId, const char* arg) {
  if (stopped) return;
  if (host != nullptr) host->Log(false, textId, arg);
}

void ArchiveSession::SetCode(int newCode) {
  if (!stopped) code = MergeExitCode(code, newCode);
}

void ArchiveSession::Stop(int exitCode) {
  if (stopped) return;
  code = MergeExitCode(code, exitCode);
  // The process ends with this code whatever the rule made of it.
  code = exitCode;
  stopped = true;
}

void ArchiveSession::StopOutOfMemory() {
  // Must come before Stop, which would silence it. ErrorLine rather than Report lets the message
  // through during a break.
  ErrorLine(kTextNoMemory);
  Stop(kExitMemory);
}

bool ArchiveSession::CheckBreak() {
  if (stopped) return false;
  if (host == nullptr || host->KeepGoing()) return true;
  Stop(kExitUserBreak);
  return false;
}

bool ArchiveSession::BreakRequested() { return host != nullptr && host->BreakRequested(); }

void ArchiveSession::RequestBreak() {
  if (host != nullptr) host->RequestBreak();
}

void ArchiveSession::Progress(u64 done, u64 total) {
  if (!stopped && host != nullptr) host->Progress(done, total);
}

void ArchiveSession::Idle() {
  if (!stopped && host != nullptr) host->Idle();
}

bool ArchiveSession::AskPassword(char* out, const char* name) {
  if (password[0] == 0) {
    bool ok = !stopped && host != nullptr && host->AskPassword(name, password);
    if (!ok) {
      // Clears anything the host wrote before cancelling, so password[0] is 0 and a later call
      // asks again.
      WipeMemory(password, sizeof password);
      out[0] = 0;
      RequestBreak();
      return false;
    }
  }
  StrCopyN(out, password, 127);
  out[127] = 0;
  // An empty password accepted by the host gives false here without a break request.
  return out[0] != 0;
}

bool ArchiveSession::AskNextVolume(char* name) { return !stopped && host != nullptr && host->AskNextVolume(name); }

bool ArchiveSession::WriteFile(DiskFile& file, const void* data, i32 size) {
  for (;;) {
    if (stopped) return false;
    if (file.Write(data, size)) return true;
    // Saved before the question because the host's prompt may change the system's error value; the
    // report below needs the one from the write.
    u32 error = GetLastErrorValue();
    bool retry = host != nullptr && host->AskRetryWrite(file.name);
    SetLastErrorValue(error);
    if (!retry) {
      ReportFailure(kTextWriteError, file.name, error);
      Stop(kExitWrite);
      return false;
    }
  }
}
