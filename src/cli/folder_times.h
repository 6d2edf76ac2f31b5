// Folder times after an extraction: extracting the files of a folder changes
// its modification time, so `vaz x` sets the archived times of the folders it
// extracted once every file is in place, the deepest folders first.
#pragma once

#include <string>

struct ExtractOptions;

// Walks the headers of the archive (and its later volumes) again and sets
// the times of the selected folder entries below options.destPath. Archives
// with encrypted headers are walked only when options hold the password.
void RestoreFolderTimes(const std::string& archivePath, ExtractOptions& options);
