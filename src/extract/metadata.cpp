/*
 * Calls the restore routine that fits the name of a sub block, and checks a stored stream name
 * unit by unit before it is joined to a file's path.
 */
#include "extract/metadata.h"

#include "archive/archive_reader.h"
#include "extract/extract_options.h"
#include "platform/text.h"

void ApplySubBlock(ExtractOptions& options, ArchiveReader& archive, const char* name, const WChar* nameW) {
  if (options.restoreSecurity && StrEqual(archive.sub.name, "ACL")) {
    RestoreSecurity(archive, name, nameW);
  } else if (StrEqual(archive.sub.name, "STM")) {
    RestoreStream(archive, name, nameW);
  }
}

bool IsPlainStreamName(const WChar* streamName, int units) {
  int n = 0;
  while (n < units && streamName[n] != 0) n++;
  if (n < 2 || streamName[0] != ':') return false;
  int colons = 0;
  for (int i = 1; i < n; i++) {
    WChar c = streamName[i];
    if (c < 32 || c == '\\' || c == '/' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' || c == '*')
      return false;
    // ":a:$DATA" has its second ':' at index 2 and passes; "::$DATA" fails at index 1 and ":a:" at
    // its last unit.
    if (c == ':') {
      // One more ':' may separate the stream's name from its type; neither
      // part may be empty.
      if (++colons > 1 || i == 1 || i == n - 1) return false;
    }
  }
  return true;
}
