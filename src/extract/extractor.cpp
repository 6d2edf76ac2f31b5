/*
 * Walks the blocks of each archive and turns file entries into folders and files. ExtractAll takes
 * the archives in turn; ExtractOneArchive opens one, has PrepareArchive reset the state kept per
 * archive, then alternates ReadHead and ProcessCurrentBlock until the latter returns false. Packed
 * data goes through the inherited stream into CopyStored or the decoder, which holds a reference
 * to this object. destFileName and prevExtracted outlive an entry's own call, so that the sub
 * blocks after it can be applied to the file or folder just made.
 */
#include "extract/extractor.h"

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "driver/error_state.h"
#include "extract/metadata.h"
#include "extract/output_file.h"
#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wildcard.h"
#include "ui/progress.h"
#include "ui/prompts.h"
#include "ui/text_table.h"

namespace {

// Separators and ':' are missing here because the callers pass whole paths; they test ':' by its
// position.
bool IsInvalidNameCharW(WChar c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

void WipePassword(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; i++) v[i] = 0;
}

// "Cannot create %s" (or the folder message) for an entry whose name cannot
// become an output name, shown with the destination and the name as stored.
void ReportUnusableName(int textId, const char* destPath, const char* storedName) {
  char shown[2 * kNameSize];
  StrCopy(shown, destPath);
  StrCat(shown, storedName);
  ReportError(LoadText(textId), shown);
  SetErrorCode(kExitCreate);
}

}  // namespace

// A ':' is accepted at index 0 or 1 only, so "C:\a" passes while "ab:c" fails at index 2. An empty
// name is refused.
bool IsValidOutputNameW(const WChar* name) {
  if (name[0] == 0) return false;
  for (int i = 0; name[i] != 0; i++) {
    if (name[i] < 32 || IsInvalidNameCharW(name[i])) return false;
    if (name[i] == ':' && i >= 2) return false;
  }
  return true;
}

// Replaces one character by one, so the length stays the same and no buffer can overflow: "ab:c"
// becomes "ab_c". An empty name stays empty and therefore still fails IsValidOutputNameW.
void FixOutputNameW(WChar* name) {
  for (int i = 0; name[i] != 0; i++) {
    if (name[i] < 32 || IsInvalidNameCharW(name[i]) || (name[i] == ':' && i >= 2)) name[i] = '_';
  }
}

Extractor::Extractor()
    : decoder(*this), fileCount(0), matchedCount(0), allMatchesExact(true), prevExtracted(false),
      signatureSeen(false) {
  archiveName[0] = 0;
  archiveNameW[0] = 0;
  MemFill(password, 0, sizeof password);
  destFileName[0] = 0;
  destFileNameW[0] = 0;
  // The window is allocated once here and serves all archives of this object.
  decoder.AllocateWindow();
}

Extractor::~Extractor() { WipePassword(password, sizeof password); }

void Extractor::ExtractAll(ExtractOptions& options) {
  command = options.command[0];
  options.archiveNames.Rewind();
  while (options.archiveNames.GetString(archiveName, archiveNameW, kNameSize)) ExtractOneArchive(options);
  // fileCount runs across all archives, so the warning is set only when none of them yielded an
  // entry.
  if (fileCount == 0) SetErrorCode(kExitWarning);
}

void Extractor::ExtractOneArchive(ExtractOptions& options) {
  ArchiveReader archive(&options);
  if (!archive.OpenOrReport(archiveName, archiveNameW)) {
    SetErrorCode(kExitOpen);
    return;
  }
  if (!archive.Identify(true)) {
    // An unrecognised file sets the warning code only when its extension claims that it is an
    // archive.
    if (HasExtension(archiveName, "vaz")) SetErrorCode(kExitWarning);
    return;
  }
  if (!archive.IsOpen()) return;
  PrepareArchive(options, archive);
  for (;;) {
    u32 headSize = archive.ReadHead();
    if (!ProcessCurrentBlock(options, archive, headSize)) break;
  }
  // The reader is a local object, so no pointer to it may stay in this longer-lived one.
  Attach(nullptr, nullptr);
  source = nullptr;
  destination = nullptr;
  readArchive = nullptr;
}

void Extractor::PrepareArchive(ExtractOptions& options, ArchiveReader& archive) {
  totalArcSize = archive.GetLength();
  matchedCount = 0;
  // With no password in the options the member keeps its value, so one typed for an earlier
  // archive also serves the following ones.
  if (options.password[0] != 0) {
    StrCopyN(password, options.password, sizeof password - 1);
    password[sizeof password - 1] = 0;
  }
  continuesInNextVolume = false;
  prevExtracted = false;
  signatureSeen = false;
  allMatchesExact = true;
}

bool Extractor::SwitchVolume(ArchiveReader& archive) {
  if (!SwitchToNextVolume(archive, nullptr, command)) {
    SetErrorCode(kExitWarning);
    return false;
  }
  // Without this reset a signature in the previous volume would end the walk at the first file
  // block of the new one.
  signatureSeen = false;
  return true;
}

bool Extractor::ProcessCurrentBlock(ExtractOptions& options, ArchiveReader& archive, u32 headSize) {
  // 1. The end of the data, or a volume that continues in the next one.
  if (headSize == 0) {
    // No further header is the normal end, unless the last file entry was marked as continuing.
    if (!continuesInNextVolume) return false;
    if (!SwitchVolume(archive)) return false;
  }
  EntryHeader& entry = archive.entry;

  // 2. Blocks other than file blocks.
  if (archive.lastType != kBlockFile) {
    switch (archive.lastType) {
      case kBlockOldAuth:
      case kBlockOldSign:
        signatureSeen = true;
        break;
      case kBlockSub:
        if (StrEqual(archive.sub.name, "AV")) signatureSeen = true;
        // Metadata belongs to the entry just before it. Each file block clears prevExtracted, so
        // the sub blocks of a skipped entry are not applied to an older file.
        if (prevExtracted)
          ApplySubBlock(options, archive, destFileName, destFileNameW[0] != 0 ? destFileNameW : nullptr);
        break;
      case kBlockEnd:
        if ((archive.endBlock.flags & kEndNextVolume) == 0) return false;
        if (!SwitchVolume(archive)) return false;
        // Places the new volume at curBlockPos, where the next ReadHead starts.
        archive.Seek(archive.curBlockPos, kSeekBegin);
        return true;
      default:
        break;
    }
    archive.SkipToNextBlock();
    return true;
  }

  // 3. File blocks after a signature, or after every mask matched exactly.
  prevExtracted = false;
  if (signatureSeen) return false;
  // With the masks a.txt and b.txt, the walk stops at the first file block after two exact
  // matches. A mask such as *.txt may match again later, so one inexact match clears
  // allMatchesExact and the whole archive is read. An empty mask list stops at once, since 0 >= 0.
  if (matchedCount >= options.fileMasks.count && allMatchesExact) return false;

  // 4. Names and the mask test.
  OemToAnsi(entry.name, entry.name);
  char arcName[kNameSize];
  WChar arcNameW[kNameSize];
  StrCopy(arcName, entry.name);
  arcNameW[0] = 0;
  bool matched = false;
  bool exact = false;
  // Names too long for the buffers are never compared and stay unmatched.
  if (StrLen(entry.name) <= kNameSize - 1 && StrLenW(entry.nameW) < size_t(kNameSize)) {
    options.fileMasks.Rewind();
    while (const char* mask = options.fileMasks.NextString()) {
      if (MaskMatches(mask, entry.name, 4, false)) {
        matched = true;
        // The first matching mask decides: a later mask that equals the name exactly is not looked
        // at.
        exact = CompareNoCase(mask, entry.name) == 0;
        break;
      }
    }
  }
  if (matched && !exact) allMatchesExact = false;

  // 5. The wide name leads when it has an ANSI form; both are made safe.
  if ((entry.flags & kFileUnicode) != 0) {
    StripUnsafePrefixW(entry.nameW, arcNameW);
    // A wide name that the narrow checks would refuse (stream or device
    // syntax, characters the file system refuses) is repaired the same way.
    if (arcNameW[0] != 0 && !IsValidOutputNameW(arcNameW)) FixOutputNameW(arcNameW);
    char converted[kNameSize];
    if (WideToAnsi(arcNameW, converted, sizeof converted) && IsValidOutputName(converted))
      StrCopy(arcName, converted);
  }
  // Runs after the possible replacement from the wide name, so either source of arcName gets
  // stripped.
  StripUnsafePrefix(arcName, arcName);

  // 6. Volume labels are passed over.
  if (archive.IsVolumeLabel()) return true;
  // 7. Entries with a version suffix only by their exact name.
  if ((entry.flags & kFileVersion) != 0 && !exact) matched = false;

  // 8. To the packed data.
  archive.NormalizeForeignAttributes();
  // Kept for the next call, which needs it when ReadHead finds no further header.
  continuesInNextVolume = (entry.flags & kFileSplitAfter) != 0;
  nextVolumeMissing = false;
  // The packed data ends where the next block begins: with nextBlockPos 5000 and a packed size of
  // 1200 it starts at 3800.
  archive.Seek(archive.nextBlockPos - i64(entry.packedSize64), kSeekBegin);

  // Declared ahead of the jumps to finish, because a goto may not pass an initialised declaration
  // in the same scope. Step 17 has its own block for the same reason.
  bool extract = false, test = false, skipSolid = false, nameUsable = false;
  DiskFile outFile;
  if (!matched) {
    // In a solid archive later entries refer back to the data of earlier ones, so an unwanted
    // entry must still be decoded; skipSolid marks it as decoded for that purpose alone.
    skipSolid = archive.isSolid;
    if (!archive.isSolid) goto finish;
  }

  // 10. The log line; the user may have cancelled.
  if (!ProgressLine(arcName, skipSolid)) return false;

  // 11. The password, asked once.
  if ((entry.flags & kFileEncrypted) != 0 && password[0] == 0) {
    if (!AskPassword(password, arcName)) {
      ErrorLine(nullptr);
      ErrorLine(LoadText(kTextWrongPassword), arcName);
      return false;
    }
  }

  // 12. Output names below the destination. A name with nothing left once
  // made safe ('..', '\', 'C:'), or one that does not fit a name buffer
  // together with the destination, cannot be used: taken as it stands it
  // would name the destination folder itself.
  nameUsable = arcName[0] != 0 && StrLen(options.destPath) + StrLen(arcName) < size_t(kNameSize);
  StrCopy(destFileName, options.destPath);
  if (nameUsable) StrCat(destFileName, arcName);
  if (arcNameW[0] != 0) {
    if (options.destPathW[0] != 0)
      StrCopyW(destFileNameW, options.destPathW);
    else
      AnsiToWide(options.destPath, destFileNameW, kNameSize);
    if (StrLenW(destFileNameW) + StrLenW(arcNameW) < size_t(kNameSize))
      StrCatW(destFileNameW, arcNameW);
    else
      nameUsable = false;
  } else {
    // An empty wide name makes the calls below work with the narrow one; a value left from the
    // previous entry would name the wrong file.
    destFileNameW[0] = 0;
  }

  // 13, 14. Continued entries and unknown methods are not extracted.
  extract = !skipSolid && (entry.flags & kFileSplitBefore) == 0;
  // Stored data needs no decoder, so its version does not matter.
  if (entry.unpackVersion != 29 && entry.unpackVersion != 36 && entry.method != kMethodStore) {
    ReportError(LoadText(kTextUnknownMethod), arcName);
    extract = false;
    SetErrorCode(kExitWarning);
  }

  // 15. Folders.
  if (archive.IsFolderEntry()) {
    if (!extract) return true;
    if (!nameUsable && command != 'T') {
      ReportUnusableName(kTextCannotCreateFolder, options.destPath, entry.name);
      return true;
    }
    fileCount++;
    if (command == 'T') return true;
    int r = CreateFolder(destFileName, destFileNameW, entry.attributes);
    bool exists = false;
    if (r != kFolderCreated) {
      exists = FileExists(destFileName, destFileNameW);
      // A file stands where the folder should go. Passing no DiskFile makes CreateOutputFile ask
      // and then delete that file. Clearing exists ensures that, if the file is kept and the
      // second CreateFolder fails, the failure is reported instead of the file being taken for the
      // folder.
      if (exists && !IsDirAttr(GetFileAttr(destFileName, destFileNameW))) {
        bool declined;
        CreateOutputFile(options, nullptr, destFileName, destFileNameW, entry.dosTime, entry.unpackedSize64,
                         options.overwriteMode, &declined);
        exists = false;
      }
      // The first attempt may also have failed for want of parent folders, so these are made
      // before the second.
      CreatePath(destFileName, destFileNameW, true);
      r = CreateFolder(destFileName, destFileNameW, entry.attributes);
    }
    if (r == kFolderCreated) {
      prevExtracted = true;
    } else if (exists) {
      // A folder that was already there takes the stored attributes and counts as extracted, so
      // its times and sub blocks are applied too.
      SetFileAttr(destFileName, destFileNameW, entry.attributes);
      prevExtracted = true;
    } else {
      ReportError(LoadText(kTextCannotCreateFolder), destFileName);
      SetErrorCode(kExitCreate);
    }
    if (prevExtracted)
      SetFolderTimes(destFileName, destFileNameW, options.setModified != 0 ? &entry.modified : nullptr,
                     options.setCreated != 0 ? &entry.created : nullptr,
                     options.setAccessed != 0 ? &entry.accessed : nullptr);
    return true;
  }

  // 16. The output file.
  if (extract && command == 'T') {
    test = true;
  } else if (extract && !nameUsable) {
    ReportUnusableName(kTextCannotCreate, options.destPath, entry.name);
    extract = false;
  } else if (extract) {
    bool declined = false;
    bool ok = CreateOutputFile(options, &outFile, destFileName, destFileNameW, entry.dosTime,
                               entry.unpackedSize64, options.overwriteMode, &declined);
    if (!ok) {
      extract = false;
      if (!declined) {
        ReportError(LoadText(kTextCannotCreate), destFileName);
        SetErrorCode(kExitCreate);
        // A name the file system may have refused is repaired and tried once more. The wide name
        // is emptied, or the retry would use the unrepaired form. The error code set above remains
        // even if the retry succeeds.
        if (!IsValidOutputName(destFileName)) {
          FixOutputName(destFileName, true);
          CreatePath(destFileName, nullptr, true);
          destFileNameW[0] = 0;
          if (CreateOutputFile(options, &outFile, destFileName, destFileNameW, entry.dosTime,
                               entry.unpackedSize64, options.overwriteMode, &declined))
            extract = true;
          else
            ReportError(LoadText(kTextCannotCreate), destFileName);
        }
      }
    }
  }
  // A declined, failed or continued entry of a solid archive is still decoded for the sake of
  // later ones: test keeps it from being written, skipSolid from being counted and CRC-checked.
  if (!extract && archive.isSolid) {
    skipSolid = true;
    test = true;
    extract = true;
  }
  if (!extract) goto finish;
  if (!skipSolid) {
    if (!test && outFile.IsCharOrPipe()) {
      ReportError(LoadText(kTextWriteError), destFileName);
      Exit(kExitWrite);
    }
    fileCount++;
  }

  // 17. Unpacking.
  {
    curPackRead = 0;
    curUnpWrite = 0;
    // The CRC starts with all bits set and is inverted for the comparison below: an entry without
    // data leaves 0xFFFFFFFF, which inverts to 0.
    dataCrc = 0xFFFFFFFFu;
    packedCrc = 0xFFFFFFFFu;
    bool encrypted = (entry.flags & kFileEncrypted) != 0;
    SetDecryption(encrypted ? entry.unpackVersion : 0, password,
                  (entry.flags & kFileSalt) != 0 ? entry.salt : nullptr, entry.unpackVersion >= 36);
    packedToRead = i64(entry.packedSize64);
    Attach(&archive, outFile.IsOpen() ? &outFile : nullptr);
    destination = outFile.IsOpen() ? &outFile : nullptr;
    governingHeader = nullptr;
    testMode = test;
    skipCrc = skipSolid;
    bool preallocated = false;
    // Space is reserved only for a believable size. 1000 packed bytes allow at most 2047999
    // unpacked ones, and from 100000000 bytes on the archive must also be longer than the packed
    // data it declares.
    if (!test && !archive.brokenHeader && entry.packedSize64 * 2048 > entry.unpackedSize64 &&
        (entry.unpackedSize64 < 100000000 || u64(archive.GetLength()) > entry.packedSize64)) {
      outFile.SetLength(i64(entry.unpackedSize64));
      preallocated = true;
    }
    outFile.mayDelete = !options.keepBroken;
    // The later part of a split entry is not decoded on its own, since its data begins in the
    // previous volume.
    if ((entry.flags & kFileSplitBefore) == 0) {
      if (entry.method == kMethodStore) {
        CopyStored(entry.unpackedSize64);
      } else {
        decoder.expectedSize = entry.unpackedSize64;
        decoder.DecodeEntry(entry.unpackVersion, (entry.flags & kFileSolid) != 0);
      }
    }
    // A file given its declared size keeps only the bytes written: data that
    // ends early must not be followed by the zeros of the preallocation.
    if (preallocated && outFile.IsOpen() && u64(curUnpWrite) < entry.unpackedSize64) outFile.CutAtPosition();
    if (archive.IsOpen()) archive.SkipToNextBlock();
    bool broken = false;
    if (!skipSolid && ~dataCrc != entry.dataCrc) {
      ReportError(LoadText(encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed), arcName);
      broken = true;
      SetErrorCode(kExitCrc);
    }
    if (!test) {
      // A broken file that is not to be kept gets no times, attributes or explicit Close; it is
      // left to the destructor of outFile, with mayDelete set.
      if (!(broken && !options.keepBroken)) {
        outFile.SetFileTimes(options.setModified != 0 ? &entry.modified : nullptr,
                             options.setCreated != 0 ? &entry.created : nullptr,
                             options.setAccessed != 0 ? &entry.accessed : nullptr);
        // Times go through the open file, attributes come last, after it is closed.
        outFile.Close();
        outFile.SetAttributes(entry.attributes);
        prevExtracted = true;
      }
    }
    destination = nullptr;
  }

finish:
  // 19. The end of the entry.
  if (matched) matchedCount++;
  if (nextVolumeMissing || !archive.IsOpen()) return false;
  // Entries that went through step 17 have already been moved to the next block there.
  if (!extract && !archive.isSolid) archive.SkipToNextBlock();
  return true;
}
