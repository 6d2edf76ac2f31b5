// The script's Delete command: removes files and folders of the destination
// (the current folder) before the extraction. Files in use are moved aside to
// "name.N.tmp" and, on the NT platform, deleted at the next restart. A
// wildcard never removes a folder in a drive or share root. Nothing is
// reported.
#pragma once

// value: a name or mask relative to the current folder.
void DeleteCommand(const char* value);
