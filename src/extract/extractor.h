// The extraction of whole archives: walks the blocks of each archive, decides
// for every entry whether and how it is extracted, creates folders and output
// files, moves the packed data through decryption and the decoder into the
// files, checks the CRCs, restores times, attributes and metadata, and follows
// the archive across volumes.
//
// Every output name is made safe first: drive letters, share names, leading
// separators and everything up to the last '..' component are removed, so the
// output stays below the destination folder.
#pragma once

#include "extract/extract_options.h"
#include "extract/extraction_host.h"
#include "archive/packed_stream.h"
#include "platform/base.h"
#include "platform/time.h"
#include "unpack/lz_decoder.h"

class ArchiveReader;
class DiskFile;
struct EntryHeader;

// Extracts the archives of options, reporting to the session (which the
// caller owns and may use for more than one run). The extractor is large and
// lives on the heap for the call.
ExtractResult ExtractAll(ExtractOptions& options, ExtractionSession& session);
// The same with a session of its own.
ExtractResult ExtractAll(ExtractOptions& options, ExtractionHost& host);
// The same with the caller's decoder, made fresh first (Init, then ClearAll:
// nothing of an earlier run carries over) and left with its memory afterwards,
// for callers that run many extractions one after the other (fuzzing).
ExtractResult ExtractAll(ExtractOptions& options, ExtractionSession& session, LzDecoder& decoder);

class Extractor final : public PackedStream {
 public:
  // Makes decoder ready (Init); without its memory the run ends out of
  // memory at once.
  Extractor(ExtractionSession& session, LzDecoder& decoder);
  ~Extractor();

  ExtractResult ExtractAll(ExtractOptions& options);
  void ExtractOneArchive(ExtractOptions& options);
  void PrepareArchive(ExtractOptions& options, ArchiveReader& archive);
  // Handles the block ReadHead has just read; false ends the walk.
  bool ProcessCurrentBlock(ExtractOptions& options, ArchiveReader& archive, u32 headSize);

  ExtractionSession& run;
  LzDecoder& decoder;
  char archiveName[kNameSize];
  WChar archiveNameW[kNameSize];
  char password[128];
  char destFileName[kNameSize];
  WChar destFileNameW[kNameSize];
  u32 fileCount;
  u32 matchedCount;
  bool allMatchesExact;
  bool prevExtracted;
  bool signatureSeen;
  // The decoder has its memory (Init).
  bool decoderReady;

 private:
  // What the walk decides for one file entry.
  struct EntryPlan {
    char arcName[kNameSize];    // the safe name below the destination
    WChar arcNameW[kNameSize];  // and its wide form (empty without one)
    bool matched = false;
    bool exact = false;
    bool extract = false;
    bool test = false;       // decoded without writing
    bool skipSolid = false;  // decoded only for the entries after it
    bool nameUsable = false;
  };

  bool SwitchVolume(ArchiveReader& archive);
  // The stages of a block; false ends the walk.
  bool HandleOtherBlock(ExtractOptions& options, ArchiveReader& archive);
  bool HandleFileBlock(ExtractOptions& options, ArchiveReader& archive);
  void MatchAndNameEntry(ExtractOptions& options, EntryHeader& entry, EntryPlan& plan);
  bool AnnounceEntry(const EntryHeader& entry, EntryPlan& plan);
  void MakeOutputNames(const ExtractOptions& options, EntryPlan& plan);
  bool ExtractFolder(ExtractOptions& options, const EntryHeader& entry, const EntryPlan& plan);
  bool OpenOutput(ExtractOptions& options, ArchiveReader& archive, EntryPlan& plan, DiskFile& outFile);
  bool UnpackEntry(ExtractOptions& options, ArchiveReader& archive, const EntryPlan& plan, DiskFile& outFile);
};

// Sets a folder's times (NT platform only; read-only folders are made
// writable for it and get their attributes back).
void SetFolderTimes(const char* name, const WChar* nameW, const CalendarTime* modified,
                    const CalendarTime* created, const CalendarTime* accessed);

// The same checks on a wide output name as IsValidOutputName makes on the
// narrow one, and the same repair with every check on.
bool IsValidOutputNameW(const WChar* name);
void FixOutputNameW(WChar* name);
