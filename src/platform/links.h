// Links in output paths. Symbolic links, junctions and other reparse points
// are looked at here, never followed: extraction writes only below its
// destination, and never through a link into a file somewhere else.
// Names follow the wide-name rule (platform/disk_file.h).
#pragma once

#include "platform/base.h"

// True when the last component of name is itself a link (one whose target
// is missing too).
bool IsLinkName(const char* name, const WChar* nameW);

// True when something holds the name: a file, a folder, or a link (also one
// whose target is missing). On Windows one look at the name, which reports a
// link as itself.
bool NameInUse(const char* name, const WChar* nameW);

// True when one of the folders on the way from folder down to name is a
// link: every component of name after folder (with which name begins) except
// the last. The components of folder itself are the caller's choice and are
// not looked at.
bool LinkBelowFolder(const char* folder, const WChar* folderW, const char* name, const WChar* nameW);

// True when name is a device or pipe of the file system (the host's named
// pipes, sockets and device nodes); false for files, folders, links and
// names that do not exist. Windows reaches its devices through reserved
// names instead, which this does not look at.
bool IsDeviceName(const char* name, const WChar* nameW);

// Gives the file from the name to, replacing what is there: a file, or a link
// itself, never what a link points to. False when the system refuses (to is
// a folder or a file in use).
bool ReplaceByName(const char* from, const WChar* fromW, const char* to, const WChar* toW);
