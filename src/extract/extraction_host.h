// What an extraction asks of the program that runs it, the state of one
// extraction run, and its result.
//
// ExtractionHost adds the questions about output files to those of reading
// archives (archive/archive_host.h). ExtractionSession is owned by the caller:
// it remembers the answers "Yes to all" and "No to all" and the password asked
// once, keeps the exit code and the error lines, and carries the stop of a
// fatal error. Two sessions are two independent runs.
#pragma once

#include "archive/archive_host.h"
#include "platform/base.h"

// Answers of the replace question (the buttons of the module's dialog).
enum ReplaceChoice {
  kReplaceFailed = 0,  // the question could not be asked
  kReplaceYes = 1,
  kReplaceNo = 2,
  kReplaceYesAll = 3,
  kReplaceRename = 4,
  kReplaceCancel = 5,
  kReplaceNoAll = 6,
};

struct ReplaceQuestion {
  char* name;      // the existing file; Rename writes the new name here (kNameSize bytes)
  u32 newDosTime;  // the archived file's time (DOS date-time)
  u64 newSize;     // the archived file's size
};

class ExtractionHost : public ArchiveHost {
 public:
  // The replace question for an existing file.
  virtual ReplaceChoice AskReplace(ReplaceQuestion& question) = 0;
  // The new name (kNameSize bytes, changed in place); false when cancelled.
  virtual bool AskRename(char* name) = 0;

 protected:
  ~ExtractionHost() = default;
};

class ExtractionSession : public ArchiveSession {
 public:
  explicit ExtractionSession(ExtractionHost* host);

  // The replace question with the remembered answers: writes 'Y', 'N', 'R'
  // (fileName, kNameSize bytes, holds the new name) or 'C' and returns the
  // answer. Yes clears the existing file's attributes; Cancel is a break
  // request.
  int AskReplace(char* answer, char* fileName, u64 newSize, u32 newTime);

  ExtractionHost* extractionHost;
  bool overwriteAll;
  bool skipAll;
  // Files and folders extracted (or tested).
  u32 files;
};

// What an extraction ended with. fatal: the run was stopped (a write or read
// error, a break, no memory) and the process is expected to end with
// exitCode; otherwise exitCode is the code of the run.
struct ExtractResult {
  int exitCode;
  int errorLines;
  u32 files;
  bool fatal;
};

ExtractResult ResultOf(const ExtractionSession& session);
