/*
 * Settles what happens to an existing output file, from the remembered answers first and by asking
 * the host otherwise, and copies a run's code and counters into its result.
 */
#include "extract/extraction_host.h"

#include "platform/folders.h"

ExtractionSession::ExtractionSession(ExtractionHost* host)
    : ArchiveSession(host), extractionHost(host), overwriteAll(false), skipAll(false), files(0) {}

int ExtractionSession::AskReplace(char* answer, char* fileName, u64 newSize, u32 newTime) {
  for (;;) {
    int result;
    if (overwriteAll) {
      result = kReplaceYes;
    } else if (skipAll) {
      result = kReplaceNo;
    } else if (extractionHost != nullptr && !stopped) {
      ReplaceQuestion question = {fileName, newTime, newSize};
      result = extractionHost->AskReplace(question);
    } else {
      // With no host, or once the run is stopped, nobody is asked and *answer stays unwritten, so
      // callers must check the returned value.
      result = kReplaceFailed;
    }
    switch (result) {
      case kReplaceYesAll:
        overwriteAll = true;
        [[fallthrough]];
      case kReplaceYes:
        *answer = 'Y';
        ClearFileAttr(fileName, nullptr);
        break;
      case kReplaceNoAll:
        skipAll = true;
        [[fallthrough]];
      case kReplaceNo:
        *answer = 'N';
        break;
      case kReplaceRename:
        if (extractionHost->AskRename(fileName)) {
          *answer = 'R';
          break;
        }
        continue;  // Cancel in the rename dialog asks the replace question again
      case kReplaceCancel:
        RequestBreak();
        *answer = 'C';
        break;
      default:
        break;
    }
    // The first "Yes to all" returns kReplaceYesAll (3) and later files return kReplaceYes (1),
    // with 'Y' in *answer both times.
    return result;
  }
}

ExtractResult ResultOf(const ExtractionSession& session) {
  ExtractResult r;
  r.exitCode = session.code;
  r.errorLines = session.errorLines;
  r.files = session.files;
  r.fatal = session.stopped;
  return r;
}
