// The few path-name rules the driver applies to its own names (link names,
// program names, the temporary folder, the Delete mask). Slashes are '\' and
// '/'; ANSI names are stepped with the double-byte rule.
#pragma once

#include "platform/base.h"

namespace sfx {

inline bool IsSlashChar(char c) { return c == '\\' || c == '/'; }
// The character after the last slash; after "X:" when there is no slash.
const char* NameStart(const char* path);
inline char* NameStart(char* path) { return const_cast<char*>(NameStart(static_cast<const char*>(path))); }
// The last '.' of the name part, or null.
const char* FindExtension(const char* path);
// True when the name part's extension (after the dot) equals ext without
// regard to case.
bool HasExtension(const char* path, const char* ext);
// Cuts the path at its name part; a trailing slash goes too, except for a root.
void CutNamePart(char* path);
// "X:\" for a drive path, "\\server\share\" for a share path, else "".
void GetRootPart(const char* path, char* root);
bool HasWildcards(const char* name);
// Appends '\' unless the text is empty or already ends with a slash; keeps the
// text within kNameSize bytes.
void AddSlash(char* path);
// Appends src to dest, cut to fit a buffer of size bytes.
void AppendCut(char* dest, const char* src, size_t size);

}  // namespace sfx
