#include "extract/extractor.h"

#include "archive/archive_reader.h"
#include "archive/volume.h"
#include "crypto/wipe.h"
#include "extract/metadata.h"
#include "extract/output_file.h"
#include "platform/disk_file.h"
#include "platform/folders.h"
#include "platform/last_error.h"
#include "platform/links.h"
#include "platform/path.h"
#include "platform/text.h"
#include "platform/wildcard.h"

#include <new>

namespace {

// Separators and ':' are missing here because the callers pass whole paths; they test ':' by its
// position.
bool IsInvalidNameCharW(WChar c) {
  return c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

// "Cannot create %s" (or the folder message) for an entry whose name cannot
// become an output name, shown with the destination and the name as stored.
void ReportUnusableName(ExtractionSession& run, int textId, const char* destPath, const char* storedName) {
  char shown[2 * kNameSize];
  StrCopy(shown, destPath);
  StrCat(shown, storedName);
  run.Report(textId, shown);
  run.SetCode(kExitCreate);
}

// The data sink of the options. The module never streams its files
// anywhere: there the branches of the sink go, and with them their bytes.
inline DiskFile* DataSink(const ExtractOptions& options) {
#if VAZ_SMALL_CODE
  (void)options;
  return nullptr;
#else
  return options.dataSink;
#endif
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

namespace {

// The extractor is large and lives on the heap for the call; so does its
// decoder when the caller has none to lend (decoder null), in the same block.
ExtractResult RunExtractor(ExtractOptions& options, ExtractionSession& session, LzDecoder* decoder) {
  constexpr size_t kDecoderAt = (sizeof(Extractor) + alignof(LzDecoder) - 1) / alignof(LzDecoder) * alignof(LzDecoder);
  u8* memory = static_cast<u8*>(MemAlloc(decoder != nullptr ? sizeof(Extractor) : kDecoderAt + sizeof(LzDecoder)));
  if (memory == nullptr) {
    session.StopOutOfMemory();
    return ResultOf(session);
  }
  LzDecoder* own = decoder == nullptr ? new (memory + kDecoderAt) LzDecoder : nullptr;
  Extractor* extractor = new (memory) Extractor(session, own != nullptr ? *own : *decoder);
  // Without its window the decoder cannot work: the run ends before it starts.
  ExtractResult result;
  if (extractor->decoderReady) {
    result = extractor->ExtractAll(options);
  } else {
    session.StopOutOfMemory();
    result = ResultOf(session);
  }
  extractor->~Extractor();
  if (own != nullptr) own->~LzDecoder();
  MemFree(memory);
  return result;
}

}  // namespace

ExtractResult ExtractAll(ExtractOptions& options, ExtractionSession& session) {
  return RunExtractor(options, session, nullptr);
}

ExtractResult ExtractAll(ExtractOptions& options, ExtractionSession& session, LzDecoder& decoder) {
  if (decoder.Init()) decoder.ClearAll();
  return RunExtractor(options, session, &decoder);
}

ExtractResult ExtractAll(ExtractOptions& options, ExtractionHost& host) {
  ExtractionSession session(&host);
  return ExtractAll(options, session);
}

Extractor::Extractor(ExtractionSession& session, LzDecoder& lzDecoder)
    : run(session), decoder(lzDecoder), fileCount(0), matchedCount(0), allMatchesExact(true),
      prevExtracted(false), signatureSeen(false), decoderReady(false) {
  archiveName[0] = 0;
  archiveNameW[0] = 0;
  MemFill(password, 0, sizeof password);
  destFileName[0] = 0;
  destFileNameW[0] = 0;
  this->session = &run;
  decoderReady = decoder.Init();
}

Extractor::~Extractor() { WipeMemory(password, sizeof password); }

ExtractResult Extractor::ExtractAll(ExtractOptions& options) {
  command = options.command[0];
  options.archiveNames.Rewind();
  while (!run.Stopped() && options.archiveNames.GetString(archiveName, archiveNameW, kNameSize))
    ExtractOneArchive(options);
  if (fileCount == 0) run.SetCode(kExitWarning);
  run.files += fileCount;
  return ResultOf(run);
}

void Extractor::ExtractOneArchive(ExtractOptions& options) {
  ReaderSettings settings;
  StrCopyN(settings.password, options.password, sizeof settings.password - 1);
  settings.shareArchive = options.shareArchive;
  ArchiveReader archive(&run, &settings);
  if (!archive.OpenOrReport(archiveName, archiveNameW)) {
    run.SetCode(kExitOpen);
    return;
  }
  if (!archive.Identify(true)) {
    if (HasExtension(archiveName, "vaz")) run.SetCode(kExitWarning);
    return;
  }
  if (!archive.IsOpen()) return;
  PrepareArchive(options, archive);
  for (;;) {
    u32 headSize = archive.ReadHead();
    if (!ProcessCurrentBlock(options, archive, headSize)) break;
  }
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
    run.SetCode(kExitWarning);
    return false;
  }
  signatureSeen = false;
  return true;
}

bool Extractor::ProcessCurrentBlock(ExtractOptions& options, ArchiveReader& archive, u32 headSize) {
  if (run.Stopped()) return false;
  // The end of the data, or a volume that continues in the next one.
  if (headSize == 0 && (!continuesInNextVolume || !SwitchVolume(archive))) return false;
  if (archive.lastType != kBlockFile) return HandleOtherBlock(options, archive);
  return HandleFileBlock(options, archive);
}

bool Extractor::HandleOtherBlock(ExtractOptions& options, ArchiveReader& archive) {
  switch (archive.lastType) {
    case kBlockOldAuth:
    case kBlockOldSign:
      signatureSeen = true;
      break;
    case kBlockSub:
      if (StrEqual(archive.sub.name, "AV")) signatureSeen = true;
      if (prevExtracted)
        ApplySubBlock(options, archive, destFileName, destFileNameW[0] != 0 ? destFileNameW : nullptr);
      break;
    case kBlockEnd:
      if ((archive.endBlock.flags & kEndNextVolume) == 0) return false;
      if (!SwitchVolume(archive)) return false;
      archive.Seek(archive.curBlockPos, kSeekBegin);
      return true;
    default:
      break;
  }
  archive.SkipToNextBlock();
  return true;
}

bool Extractor::HandleFileBlock(ExtractOptions& options, ArchiveReader& archive) {
  EntryHeader& entry = archive.entry;
  // File blocks after a signature, or after every mask matched exactly, end
  // the walk.
  prevExtracted = false;
  if (signatureSeen) return false;
  if (matchedCount >= options.fileMasks.count && allMatchesExact) return false;

  EntryPlan plan;
  MatchAndNameEntry(options, entry, plan);
  // Volume labels are passed over; entries with a version suffix are taken
  // only by their exact name.
  if (archive.IsVolumeLabel()) return true;
  if ((entry.flags & kFileVersion) != 0 && !plan.exact) plan.matched = false;

  // To the packed data.
  archive.NormalizeForeignAttributes();
  continuesInNextVolume = (entry.flags & kFileSplitAfter) != 0;
  nextVolumeMissing = false;
  archive.Seek(archive.nextBlockPos - i64(entry.packedSize64), kSeekBegin);

  // An entry that no mask takes is still decoded in a solid archive (the
  // entries after it need its data), in test mode.
  DiskFile outFile;
  plan.skipSolid = !plan.matched && archive.isSolid;
  if (plan.matched || archive.isSolid) {
    if (!AnnounceEntry(entry, plan)) return false;
    MakeOutputNames(options, plan);
    // Continued entries and unknown methods are not extracted.
    plan.extract = !plan.skipSolid && (entry.flags & kFileSplitBefore) == 0;
    if (entry.unpackVersion != 29 && entry.unpackVersion != 36 && entry.method != kMethodStore) {
      run.Report(kTextUnknownMethod, plan.arcName);
      plan.extract = false;
      run.SetCode(kExitWarning);
    }
    if (archive.IsFolderEntry()) return ExtractFolder(options, entry, plan);
    if (!OpenOutput(options, archive, plan, outFile)) return false;
    if (plan.extract && !UnpackEntry(options, archive, plan, outFile)) return false;
  }

  // The end of the entry.
  if (plan.matched) matchedCount++;
  if (nextVolumeMissing || !archive.IsOpen()) return false;
  if (!plan.extract && !archive.isSolid) archive.SkipToNextBlock();
  return true;
}

void Extractor::MatchAndNameEntry(ExtractOptions& options, EntryHeader& entry, EntryPlan& plan) {
  // The mask test on the stored name.
  OemToAnsi(entry.name, entry.name);
  StrCopy(plan.arcName, entry.name);
  plan.arcNameW[0] = 0;
  if (StrLen(entry.name) <= kNameSize - 1 && StrLenW(entry.nameW) < size_t(kNameSize)) {
    options.fileMasks.Rewind();
    while (const char* mask = options.fileMasks.NextString()) {
      if (MaskMatches(mask, entry.name, 4, false)) {
        plan.matched = true;
        plan.exact = CompareNoCase(mask, entry.name) == 0;
        break;
      }
    }
  }
  if (plan.matched && options.isExcluded != nullptr &&
      options.isExcluded(entry.name, (entry.flags & kFileUnicode) != 0 && entry.nameW[0] != 0 ? entry.nameW : nullptr))
    plan.matched = plan.exact = false;
  if (plan.matched && !plan.exact) allMatchesExact = false;

  // The wide name leads when it has an ANSI form; both are made safe.
  if ((entry.flags & kFileUnicode) != 0) {
    StripUnsafePrefixW(entry.nameW, plan.arcNameW);
    // A wide name that the narrow checks would refuse (stream or device
    // syntax, characters the file system refuses) is repaired the same way.
    if (plan.arcNameW[0] != 0 && !IsValidOutputNameW(plan.arcNameW)) FixOutputNameW(plan.arcNameW);
    char converted[kNameSize];
    if (WideToAnsi(plan.arcNameW, converted, sizeof converted) && IsValidOutputName(converted))
      StrCopy(plan.arcName, converted);
  }
  StripUnsafePrefix(plan.arcName, plan.arcName);
}

bool Extractor::AnnounceEntry(const EntryHeader& entry, EntryPlan& plan) {
  // The log line; the user may have cancelled.
  run.Info(plan.skipSolid ? kTextSkipping : kTextExtracting, plan.arcName);
  run.Idle();
  if (run.Stopped() || run.BreakRequested()) return false;
  // The password, asked once.
  if ((entry.flags & kFileEncrypted) != 0 && password[0] == 0) {
    if (!run.AskPassword(password, plan.arcName)) {
      run.CountErrorLine();
      run.ErrorLine(kTextWrongPassword, plan.arcName);
      return false;
    }
  }
  return true;
}

void Extractor::MakeOutputNames(const ExtractOptions& options, EntryPlan& plan) {
  // Output names below the destination. A name with nothing left once made
  // safe ('..', '\', 'C:'), or one that does not fit a name buffer together
  // with the destination, cannot be used: taken as it stands it would name
  // the destination folder itself.
  plan.nameUsable = plan.arcName[0] != 0 && StrLen(options.destPath) + StrLen(plan.arcName) < size_t(kNameSize);
  StrCopy(destFileName, options.destPath);
  if (plan.nameUsable) StrCat(destFileName, plan.arcName);
  if (plan.arcNameW[0] != 0) {
    if (options.destPathW[0] != 0)
      StrCopyW(destFileNameW, options.destPathW);
    else
      AnsiToWide(options.destPath, destFileNameW, kNameSize);
    if (StrLenW(destFileNameW) + StrLenW(plan.arcNameW) < size_t(kNameSize))
      StrCatW(destFileNameW, plan.arcNameW);
    else
      plan.nameUsable = false;
  } else {
    destFileNameW[0] = 0;
  }
}

bool Extractor::ExtractFolder(ExtractOptions& options, const EntryHeader& entry, const EntryPlan& plan) {
  if (!plan.extract || DataSink(options) != nullptr) return true;
  if (!plan.nameUsable && command != 'T') {
    ReportUnusableName(run, kTextCannotCreateFolder, options.destPath, entry.name);
    return true;
  }
  // A link under the folder's name, or on the way to it, is not made a folder
  // of: whatever it points to is not the entry's to create, nor to give
  // attributes and times.
  if (command != 'T' && (IsLinkName(destFileName, destFileNameW) ||
                         LinkBelowFolder(options.destPath, options.destPathW, destFileName, destFileNameW))) {
    run.Report(kTextCannotCreateFolder, destFileName);
    run.SetCode(kExitCreate);
    return true;
  }
  fileCount++;
  if (command == 'T') return true;
  int r = CreateFolder(destFileName, destFileNameW, entry.attributes);
  u32 folderError = 0;
  bool exists = false;
  if (r != kFolderCreated) {
    exists = FileExists(destFileName, destFileNameW);
    if (exists && !IsDirAttr(GetFileAttr(destFileName, destFileNameW))) {
      // A file holds the folder's name: asked and deleted like an output file.
      bool declined;
      CreateOutputFile(run, nullptr, destFileName, destFileNameW, entry.dosTime, entry.unpackedSize64,
                       options.overwriteMode, &declined);
      if (run.Stopped()) return false;
      exists = false;
    }
    CreatePath(destFileName, destFileNameW, true);
    r = CreateFolder(destFileName, destFileNameW, entry.attributes);
    if (r != kFolderCreated) folderError = GetLastErrorValue();
  }
  if (r == kFolderCreated) {
    prevExtracted = true;
  } else if (exists) {
    SetFileAttr(destFileName, destFileNameW, entry.attributes);
    prevExtracted = true;
  } else {
    run.ReportFailure(kTextCannotCreateFolder, destFileName, folderError);
    run.SetCode(kExitCreate);
  }
  if (prevExtracted)
    SetFolderTimes(destFileName, destFileNameW, options.setModified != 0 ? &entry.modified : nullptr,
                   options.setCreated != 0 ? &entry.created : nullptr,
                   options.setAccessed != 0 ? &entry.accessed : nullptr);
  return true;
}

bool Extractor::OpenOutput(ExtractOptions& options, ArchiveReader& archive, EntryPlan& plan, DiskFile& outFile) {
  const EntryHeader& entry = archive.entry;
  if (plan.extract && command == 'T') {
    plan.test = true;
  } else if (plan.extract && DataSink(options) != nullptr) {
    // The data goes to the sink: no name is needed and nothing is created.
  } else if (plan.extract && !plan.nameUsable) {
    ReportUnusableName(run, kTextCannotCreate, options.destPath, entry.name);
    plan.extract = false;
  } else if (plan.extract && LinkBelowFolder(options.destPath, options.destPathW, destFileName, destFileNameW)) {
    // Folders below the destination are never entered through a link (a
    // symbolic link, a junction): the file would land wherever it points.
    run.Report(kTextCannotCreate, destFileName);
    run.SetCode(kExitCreate);
    plan.extract = false;
  } else if (plan.extract) {
    bool declined = false;
    bool ok = CreateOutputFile(run, &outFile, destFileName, destFileNameW, entry.dosTime, entry.unpackedSize64,
                               options.overwriteMode, &declined);
    if (run.Stopped()) return false;
    if (!ok) {
      plan.extract = false;
      if (!declined) {
        run.ReportFailure(kTextCannotCreate, destFileName, outFile.lastError);
        run.SetCode(kExitCreate);
        if (!IsValidOutputName(destFileName)) {
          // Once more under the repaired name.
          FixOutputName(destFileName, true);
          CreatePath(destFileName, nullptr, true);
          destFileNameW[0] = 0;
          if (CreateOutputFile(run, &outFile, destFileName, destFileNameW, entry.dosTime, entry.unpackedSize64,
                               options.overwriteMode, &declined))
            plan.extract = true;
          else if (!run.Stopped())
            run.ReportFailure(kTextCannotCreate, destFileName, outFile.lastError);
          if (run.Stopped()) return false;
        }
      }
    }
  }
  // In a solid archive an entry that is not written is still decoded.
  if (!plan.extract && archive.isSolid) {
    plan.skipSolid = true;
    plan.test = true;
    plan.extract = true;
  }
  if (plan.extract && !plan.skipSolid) {
    if (!plan.test && DataSink(options) == nullptr && outFile.IsCharOrPipe()) {
      run.Report(kTextWriteError, destFileName);
      run.Stop(kExitWrite);
      return false;
    }
    fileCount++;
  }
  return true;
}

bool Extractor::UnpackEntry(ExtractOptions& options, ArchiveReader& archive, const EntryPlan& plan,
                            DiskFile& outFile) {
  const EntryHeader& entry = archive.entry;
  curPackRead = 0;
  curUnpWrite = 0;
  dataCrc = 0xFFFFFFFFu;
  packedCrc = 0xFFFFFFFFu;
  bool encrypted = (entry.flags & kFileEncrypted) != 0;
  if (!SetDecryption(encrypted ? entry.unpackVersion : 0, password,
                     (entry.flags & kFileSalt) != 0 ? entry.salt : nullptr, entry.unpackVersion >= 36)) {
    run.StopOutOfMemory();
    return false;
  }
  packedToRead = i64(entry.packedSize64);
  DiskFile* sink = plan.test || plan.skipSolid ? nullptr : DataSink(options);
  DiskFile* out = sink != nullptr ? sink : outFile.IsOpen() ? &outFile : nullptr;
  Attach(&archive, out);
  destination = out;
  governingHeader = nullptr;
  testMode = plan.test;
  skipCrc = plan.skipSolid;
  bool preallocated = false;
  if (!plan.test && sink == nullptr && !archive.brokenHeader && entry.packedSize64 * 2048 > entry.unpackedSize64 &&
      (entry.unpackedSize64 < 100000000 || u64(archive.GetLength()) > entry.packedSize64)) {
    outFile.SetLength(i64(entry.unpackedSize64));
    preallocated = true;
  }
  outFile.mayDelete = !options.keepBroken;
  if ((entry.flags & kFileSplitBefore) == 0) {
    if (entry.method == kMethodStore) {
      CopyStored(entry.unpackedSize64);
    } else {
      DecodeResult decoded = decoder.DecodeEntry(*this, *this, entry.unpackedSize64, entry.unpackVersion,
                                                 (entry.flags & kFileSolid) != 0);
      if (decoded == DecodeResult::kOutOfMemory) run.StopOutOfMemory();
    }
  }
  // A fatal end leaves the partial file to its object, which removes it.
  if (run.Stopped()) return false;
  // A file given its declared size keeps only the bytes written: data that
  // ends early must not be followed by the zeros of the preallocation.
  if (preallocated && outFile.IsOpen() && u64(curUnpWrite) < entry.unpackedSize64) outFile.CutAtPosition();
  if (archive.IsOpen()) archive.SkipToNextBlock();
  bool broken = false;
  if (!plan.skipSolid && ~dataCrc != entry.dataCrc) {
    run.Report(encrypted ? kTextCrcFailedEncrypted : kTextCrcFailed, plan.arcName);
    broken = true;
    run.SetCode(kExitCrc);
  }
  if (!plan.test && sink == nullptr && !(broken && !options.keepBroken)) {
    outFile.SetFileTimes(options.setModified != 0 ? &entry.modified : nullptr,
                         options.setCreated != 0 ? &entry.created : nullptr,
                         options.setAccessed != 0 ? &entry.accessed : nullptr);
    if (!outFile.Close()) {
      destination = nullptr;
      run.ReportFailure(kTextCloseError, outFile.name, outFile.lastError);
      run.Stop(kExitFatal);
      return false;
    }
    outFile.SetAttributes(entry.attributes);
    // A replacement takes the old file's place only now.
    if (FinishOutputFile(outFile, destFileName, destFileNameW)) {
      prevExtracted = true;
    } else {
      run.ReportFailure(kTextCannotCreate, destFileName, GetLastErrorValue());
      run.SetCode(kExitCreate);
    }
  }
  destination = nullptr;
  return true;
}
