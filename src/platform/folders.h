// Files and folders by name: attributes, deletion, full path names
// and folder creation. Every name-taking function receives an ANSI and a wide
// name and follows the wide-name rule (platform/disk_file.h). Nothing here
// reports to the error state; failures are return values.
#pragma once

#include "platform/base.h"

constexpr u32 kAttrReadOnly = 0x01;
constexpr u32 kAttrHidden = 0x02;
constexpr u32 kAttrSystem = 0x04;
constexpr u32 kAttrDirectory = 0x10;
constexpr u32 kAttrArchive = 0x20;
constexpr u32 kAttrNormal = 0x80;
constexpr u32 kInvalidAttributes = 0xFFFFFFFFu;

// True when the name's attributes can be read.
bool FileExists(const char* name, const WChar* nameW);
// The attribute word, or kInvalidAttributes. The host backend reports
// kAttrDirectory for folders, kAttrArchive for other files, and kAttrReadOnly
// for files without write permission.
u32 GetFileAttr(const char* name, const WChar* nameW);
// The host backend maps kAttrReadOnly to the write permission bits of a file
// (folders ignore it, as Wine does) and keeps no other attribute.
bool SetFileAttr(const char* name, const WChar* nameW, u32 attributes);
// SetFileAttr with 0 (makes a read-only file replaceable).
bool ClearFileAttr(const char* name, const WChar* nameW);
// True when the word is not kInvalidAttributes and has kAttrDirectory.
bool IsDirAttr(u32 attributes);
bool DeleteFileByName(const char* name, const WChar* nameW);
// GetFullPathNameA into a 1024-byte destination; on failure the name itself is
// copied (unless name and dest are the same buffer). ANSI only. The host
// backend joins a relative name to the current folder, resolves "." and ".."
// and gives a name with backslashes.
void GetFullName(const char* name, char* dest);

enum CreateFolderResult { kFolderCreated = 0, kFolderFailed = 1, kFolderParentMissing = 2 };
// Creates one folder and then sets the attribute word on it (0 allowed).
// Returns 0 on success, 2 when the parent is missing, 1 for every other
// failure (an existing folder included).
int CreateFolder(const char* name, const WChar* nameW, u32 attributes);
// Creates every folder along the path at each '\' ('/' does not count), and
// the whole path unless skipLastName or it ends with a slash. pathW may be null.
// Failures are silent.
void CreatePath(const char* path, const WChar* pathW, bool skipLastName);

// Backend primitive of CreateFolder: CreateDirectoryW/A without security
// attributes; false with the last-error value set.
bool OsCreateDirectory(const char* name, const WChar* nameW);
