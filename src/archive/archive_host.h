// What reading archives asks of the program that runs it, and the state of one
// run that reads them.
//
// The program implements ArchiveHost (the module with its dialogs and log
// window, `vaz` with console prompts, tests with scripted answers). The layers
// below the program never show anything, ask anything or end the process
// themselves: they report to an ArchiveSession, which keeps the run's exit
// code, its error lines and its password and passes what must reach the user
// on to the host. A fatal error stops the session: from then on nothing more
// is reported or asked, and every operation of the run ends as soon as it
// sees the stop, so that the caller can end the process as it sees fit.
#pragma once

#include "archive/exit_code.h"
#include "platform/base.h"
#include "platform/text_ids.h"

class DiskFile;

class ArchiveHost {
 public:
  // A log line: the text of textId formatted with arg (null: the text has no
  // argument). kTextNone with isError counts an error line without writing.
  virtual void Log(bool isError, int textId, const char* arg) = 0;
  // The error line of a failed operation on a file (open, create, read,
  // write, close, rename, delete) with the system's error value of the
  // failure (0: not known). A host that does not show the system's reason
  // leaves this as it is: the line is then Log(true, textId, arg).
  virtual void LogFailure(int textId, const char* arg, u32 systemError) {
    (void)systemError;
    Log(true, textId, arg);
  }
  // The password for name into a 128-byte buffer; false when cancelled.
  virtual bool AskPassword(const char* name, char* password) = 0;
  // The next volume: name (kNameSize bytes) holds the expected name and
  // receives the chosen one; false when cancelled.
  virtual bool AskNextVolume(char* name) = 0;
  // After a failed write to name (the system's error value is still set):
  // true to try the write again.
  virtual bool AskRetryWrite(const char* name) = 0;
  // Progress of the work as done of total (any unit, 64-bit).
  virtual void Progress(u64 done, u64 total) = 0;
  // A chance to take user input (one window message) between steps.
  virtual void Idle() = 0;
  // Asked often during long work: false when the user wants the run to end.
  virtual bool KeepGoing() = 0;
  // True while the user has asked for a break (nothing is taken or waited for).
  virtual bool BreakRequested() = 0;
  // A question was cancelled: the host counts that as a break request.
  virtual void RequestBreak() = 0;

 protected:
  ~ArchiveHost() = default;
};

class ArchiveSession {
 public:
  // A null host is a run that nobody watches: no lines, every question
  // answered with Cancel, no break.
  explicit ArchiveSession(ArchiveHost* host);
  ~ArchiveSession();
  ArchiveSession(const ArchiveSession&) = delete;
  ArchiveSession& operator=(const ArchiveSession&) = delete;

  // An error line, unless a break is under way.
  void Report(int textId, const char* arg = nullptr);
  // An error line about a failed operation on a file with the system's error
  // value of the failure (ArchiveHost::LogFailure), unless a break is under way.
#if VAZ_SMALL_CODE
  // The module shows no system reasons (its lines stay as they are), and
  // carrying them would cost its code size.
  void ReportFailure(int textId, const char* arg, u32) { Report(textId, arg); }
#else
  void ReportFailure(int textId, const char* arg, u32 systemError);
#endif
  // An error line, also during a break.
  void ErrorLine(int textId, const char* arg = nullptr);
  // An error line counted but not written.
  void CountErrorLine();
  void Info(int textId, const char* arg = nullptr);
  // The run's exit code by the priority rule (MergeExitCode).
  void SetCode(int newCode);

  // A fatal end of the run with exitCode: the code becomes exitCode, and from
  // now on nothing is reported, counted, asked or changed.
  void Stop(int exitCode);
  bool Stopped() const { return stopped; }
  // The memory report and the stop with exit code 8.
  void StopOutOfMemory();

  // The break check of long work: false (and the stop with exit code 255)
  // when the host wants the run to end.
  bool CheckBreak();
  bool BreakRequested();
  // Counts a cancelled question as a break request.
  void RequestBreak();
  void Progress(u64 done, u64 total);
  void Idle();

  // Fills out (128 bytes) with the run's password, asking the host only while
  // the run has none; true when it is not empty. Cancel clears it and is a
  // break request.
  bool AskPassword(char* out, const char* name);
  bool AskNextVolume(char* name);
  // Writes to file, asking whether to try again after each failure; Cancel
  // reports "Write error in the file %s" and stops the run with exit code 5.
  bool WriteFile(DiskFile& file, const void* data, i32 size);

  ArchiveHost* host;
  int code;
  int errorLines;
  bool stopped;
  // The password asked once for the whole run.
  char password[128];
};
