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
#include "extract/packed_stream.h"
#include "platform/base.h"
#include "platform/time.h"
#include "unpack/lz_decoder.h"

class ArchiveReader;

class Extractor : public PackedStream {
 public:
  Extractor();
  ~Extractor();

  void ExtractAll(ExtractOptions& options);
  void ExtractOneArchive(ExtractOptions& options);
  void PrepareArchive(ExtractOptions& options, ArchiveReader& archive);
  // Handles the block ReadHead has just read; false ends the walk.
  bool ProcessCurrentBlock(ExtractOptions& options, ArchiveReader& archive, u32 headSize);

  LzDecoder decoder;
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

 private:
  bool SwitchVolume(ArchiveReader& archive);
};

// Sets a folder's times (NT platform only; read-only folders are made
// writable for it and get their attributes back).
void SetFolderTimes(const char* name, const WChar* nameW, const CalendarTime* modified,
                    const CalendarTime* created, const CalendarTime* accessed);

// The same checks on a wide output name as IsValidOutputName makes on the
// narrow one, and the same repair with every check on.
bool IsValidOutputNameW(const WChar* name);
void FixOutputNameW(WChar* name);
