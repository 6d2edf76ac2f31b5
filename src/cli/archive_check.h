// What `vaz l`, `vaz t` and `vaz x` check before they read an archive, so
// that the three give the same line and exit code for the same fault, and
// the entries they select.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

struct ExtractOptions;

// Opens the archive (an SFX file or the first volume of a set) far enough to
// know it can be read: a file that cannot be opened (6, with the system's
// reason), one without an archive (2), a later volume of a set (2, naming the
// first volume), encrypted headers without a password and no terminal to ask
// on (2). Prints one line and returns the exit code, or 0 when the archive
// can be read. A damaged main header is left to the reader, which reports it
// and reads on (*damagedMain tells it: a warning). A listing (`listing`) may
// start at a later volume.
int CheckArchiveStart(const std::string& path, bool havePassword, bool listing = false,
                      bool* damagedMain = nullptr);

// The entry selection of l, t and x: masks typed after the archive name
// ('/' or '\' between folders, '*' and '?' also in folder parts, "@FILE"
// lists; none means every entry) and the -x exclusions. False with a message
// for a list file that cannot be read.
bool SelectEntries(const std::vector<std::string>& masks, const std::vector<std::string>& exclusions,
                   ExtractOptions* options, std::string* error);
// Whether the selection takes an entry (name as stored, '\' between folders,
// with its wide form or null).
bool EntrySelected(const ExtractOptions& options, const char* name, const WChar* nameW);
// Masks that selected no entry, for the warning after a run.
std::vector<std::string> UnmatchedMasks();
void NoteMatch(const char* name);

// A log line of the extraction with the current entry's name in full: the
// core words names in the system code page, which turns characters it cannot
// hold into '?'; the line gets the name from the entry's wide form instead.
std::string WithEntryNames(const std::string& line);
