// The script's Shortcut command: a shell link to an extracted file on the
// desktop, in the Start menu, its Programs folder or the Startup folder.
// Fields: where (P, S, T, else desktop), target (may carry arguments),
// subfolder, description, link name, icon file. Nothing is reported.
#pragma once

#include "driver/shell_ops.h"
#include "driver/sfx_script.h"

// The shell folder id for the first character of field 0.
int ShortcutFolderId(const char* where);

// Splits field 1 into the target and its arguments (both kLineSize bytes): a
// target in double quotes ends at its closing quote; otherwise, when no file
// of the whole name exists, the longest prefix ending before a blank or a '/'
// that names an existing file is the target.
void SplitShortcutTarget(const char* field, char* target, char* arguments);

void ShortcutCommand(const ScriptLine& line);

// The file-system path of a special folder into kNameSize bytes; empty when it
// cannot be found.
void SpecialFolderPath(int folderId, char* path);

// Saves a link to target under linkFile, with the target's folder as working
// folder; description, arguments and iconFile may be null. True when saved.
bool MakeShortcut(const char* target, const char* linkFile, const char* description, const char* arguments,
                  const char* iconFile);
