// Argument conventions of `vaz` shared by its commands: list files
// ("@list.txt" arguments and "-x@list.txt"), exclusion masks, and the reason
// of a failed system call as the system words it.
#pragma once

#include <string>
#include <vector>

// The names of a list file: one a line, UTF-8 (a byte-order mark is skipped),
// CR LF or LF, blank lines ignored; "-" reads standard input. False with the
// reason in *error when the file cannot be read.
bool ReadListFile(const std::string& path, std::vector<std::string>* names, std::string* error);
// Replaces every argument "@FILE" by the names that FILE lists.
bool ExpandListFiles(std::vector<std::string>* args, std::string* error);
// The exclusion masks of the -x values: "-xMASK", "-x!MASK" and "-x@FILE"
// (a list file of masks). Masks are kept with '/' between folders.
bool CollectExclusions(const std::vector<std::string>& values, std::vector<std::string>* masks,
                       std::string* error);
// Whether a relative path ('/' or '\' between folders) is excluded. A mask
// without a folder part is tried on every part of the path, so "*.o" or
// "build" excludes such files and folders at any depth, with everything below
// a folder; a mask with a folder part is tried on the whole path and on each
// of its leading folders ("docs/old", "src/*/gen"), '*' crossing folders.
// Case is ignored on Windows only.
bool IsExcluded(const std::string& path, const std::vector<std::string>& masks);
// '*' and '?' matching of a whole string ('*' may cross '/').
bool MatchesWildcard(const std::string& name, const std::string& mask);
// The system's reason for the last failed call (errno), e.g. "Permission denied".
std::string SystemReason(int error);
