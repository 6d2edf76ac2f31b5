// Path names in fixed buffers of 1024 characters: taking them
// apart, testing them, and repairing archived names. Nothing here touches the
// disk or allocates; a result that is a pointer points into the caller's
// buffer. Functions marked DBCS-aware step ANSI strings by character
// (platform/text.h NextChar) and test only single bytes and lead bytes.
#pragma once

#include "platform/base.h"

inline bool IsSlash(char c) { return c == '\\' || c == '/'; }
inline bool IsSlashW(WChar c) { return c == '\\' || c == '/'; }
inline bool IsColon(char c) { return c == ':'; }

// The name part: after the last slash (DBCS-aware); with no slash, after a
// leading "X:"; otherwise the path itself.
const char* NameStart(const char* path);
inline char* NameStart(char* path) { return const_cast<char*>(NameStart(static_cast<const char*>(path))); }
const WChar* NameStartW(const WChar* path);
inline WChar* NameStartW(WChar* path) { return const_cast<WChar*>(NameStartW(static_cast<const WChar*>(path))); }
// First byte of the last character (DBCS-aware); the string itself when empty.
const char* LastCharPos(const char* s);
// The last '.' of the name part, or null.
const char* FindExtension(const char* path);
inline char* FindExtension(char* path) { return const_cast<char*>(FindExtension(static_cast<const char*>(path))); }
// True when the name part has a '.' followed by ext (case-insensitive).
bool HasExtension(const char* path, const char* ext);
// '*' or '?' in the wide name when it is given and not empty, else in the
// ANSI name (which may be null).
bool HasWildcards(const char* name, const WChar* nameW);
// The characters before NameStart (folder part with its slash, or "X:").
void CopyFolderPart(const char* path, char* dest);
// Cuts at NameStart and drops the slash left at the end, except for a root:
// 'dir\name' -> 'dir', 'C:\name' -> 'C:\', 'C:name' -> 'C:', '\name' -> '\'.
void CutNamePart(char* path);

// The extraction's guard against writing outside the destination. Drops
// everything up to the last '..' component, then drive prefixes, server and
// share prefixes, and leading runs of slashes and dots (a dot that no slash
// follows stays: '.profile'); exactly ".." becomes "". The remainder never
// begins with a slash or "X:" and has no ".." component. Beyond the basic
// steps, every component of dots and blanks only with at least two dots
// counts as '..' wherever it stands ('a\..', 'a\...\b', '.. \b'), because
// Windows strips trailing dots and blanks from names. Returns where the
// remainder begins in path; with dest (which may be path itself) the
// remainder, at most 1023 characters, is also copied there.
const char* StripUnsafePrefix(const char* path, char* dest = nullptr);
const WChar* StripUnsafePrefixW(const WChar* path, WChar* dest = nullptr);

// False for an empty name, a ':' at the third character or later, a character
// below 32, or one of ?*<>|" (DBCS-aware).
bool IsValidOutputName(const char* name);
// Replaces invalid characters with '_' in place (DBCS-aware): with allChecks
// the six of IsValidOutputName and codes below 32, without only '?' and '*';
// then a ':' at the third character or later.
void FixOutputName(char* name, bool allChecks);
// Every '/' becomes '\' (DBCS-aware). With a destination other than src, src
// is copied there first, or dest made empty when src's length is not below
// destSize; without one (dest null) src itself is changed and must be
// writable. Returns the string changed.
char* ToBackslashes(const char* src, char* dest = nullptr, size_t destSize = 0);
// 'A'..'Z' (either case) followed by ':'.
bool HasDriveLetter(const char* path);
// "X:\" for a drive path, "\\server\share\" for a UNC path with a share
// (the whole path when nothing follows the share), else "".
void GetRootPart(const char* path, char* dest);
// The decimal version after the last ';' of the ANSI name (else of the wide
// name); with cutSuffix both names are cut at their last ';'. 0 when none.
u32 SplitVersionSuffix(char* name, WChar* nameW, bool cutSuffix);
