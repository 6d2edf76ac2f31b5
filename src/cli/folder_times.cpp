/*
 * Walks the archive's headers a second time, collects the selected folder entries with their
 * output names and times, and then applies the times to the folders on disk. Collecting and
 * applying are separate phases, because the list must be complete before it can be sorted by
 * depth. An archive that cannot be opened or identified leaves the list empty, and nothing is set.
 */
#include "cli/folder_times.h"

#include <algorithm>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "cli/archive_check.h"
#include "cli/console.h"
#include "driver/error_state.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "platform/path.h"
#include "platform/text.h"
#include "ui/user_interface.h"

namespace {

// Both names are stored with their closing zero, because SetFolderTimes gets bare pointers to
// them. An empty nameW means there is no usable wide name, and null is passed instead.
struct FolderTime {
  std::vector<char> name;
  std::vector<WChar> nameW;
  CalendarTime modified;
  CalendarTime accessed;
};

}  // namespace

void RestoreFolderTimes(const std::string& archivePath, ExtractOptions& options) {
  SystemName archiveName;
  if (!ToSystemName(archivePath, &archiveName)) return;
  // The walk says nothing, asks nothing (a missing volume has been reported
  // by the extraction) and its findings are not the run's: a session without
  // a host is silent and answers every question with Cancel.
  std::vector<FolderTime> folders;
  {
    ArchiveSession quiet(nullptr);
    ReaderSettings settings;
    StrCopy(settings.password, options.password);
    ArchiveReader archive(&quiet, &settings);
    if (archive.Open(archiveName.ansi, archiveName.wide) && archive.Identify(true) &&
        (!archive.headersEncrypted || options.password[0] != 0)) {
      while (archive.IsOpen() && archive.ReadHead() != 0) {
        if (archive.lastType == kBlockEnd) {
          // The end block either closes the walk or leads on to the next volume. When the switch
          // fails the walk ends too, and the folders found so far still get their times.
          if ((archive.endBlock.flags & kEndNextVolume) == 0 || !SwitchToNextVolume(archive, nullptr, 'L')) break;
          archive.Seek(archive.curBlockPos, kSeekBegin);
          continue;
        }
        // An entry continued from an earlier volume is passed over, so that a folder is not listed
        // twice.
        if (archive.lastType == kBlockFile && archive.IsFolderEntry() &&
            (archive.entry.flags & kFileSplitBefore) == 0) {
          EntryHeader& e = archive.entry;
          char ansi[kNameSize];
          OemToAnsi(e.name, ansi);
          const WChar* wide = (e.flags & kFileUnicode) != 0 && e.nameW[0] != 0 ? e.nameW : nullptr;
          if (EntrySelected(options, ansi, wide)) {
            // The output name as the extractor makes it.
            char safe[kNameSize];
            StripUnsafePrefix(ansi, safe);
            FolderTime f;
            // Nothing is put between the two parts, so destPath has to be empty or end with a
            // separator.
            std::string name = std::string(options.destPath) + safe;
            f.name.assign(name.begin(), name.end());
            f.name.push_back(0);
            if (wide != nullptr) {
              WChar safeW[kNameSize];
              StripUnsafePrefixW(wide, safeW);
              if (IsValidOutputNameW(safeW)) {
                WChar dest[kNameSize];
                if (options.destPathW[0] != 0)
                  StrCopyW(dest, options.destPathW);
                else
                  AnsiToWide(options.destPath, dest, kNameSize);
                // The strict comparison leaves room for the closing zero. A wide name that is too
                // long is dropped, and the folder is then set through its narrow name alone.
                if (StrLenW(dest) + StrLenW(safeW) < size_t(kNameSize)) {
                  StrCatW(dest, safeW);
                  f.nameW.assign(dest, dest + StrLenW(dest) + 1);
                }
              }
            }
            if (safe[0] != 0 && f.name.size() < size_t(kNameSize)) {
              f.modified = e.modified;
              f.accessed = e.accessed;
              folders.push_back(f);
            }
          }
        }
        archive.SkipToNextBlock();
      }
    }
  }
  // Deepest first, so that setting a folder's time never touches its parent's.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const FolderTime& a, const FolderTime& b) { return a.name.size() > b.name.size(); });
  for (const FolderTime& f : folders)
    SetFolderTimes(f.name.data(), f.nameW.empty() ? nullptr : f.nameW.data(),
                   options.setModified != 0 ? &f.modified : nullptr, nullptr,
                   options.setAccessed != 0 ? &f.accessed : nullptr);
}
