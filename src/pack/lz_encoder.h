// LZ encoder for packed data of method 29: LZ blocks with canonical Huffman
// tables over the 4 MiB window.
//
// Use, for an archive writer:
//
//   LzEncoder enc(settings);             // one object per archive (or per solid group)
//   for each entry:
//     std::vector<u8> packed;
//     enc.EncodeEntry(data, size, solid, packed);   // packed bytes of this entry
//
// `solid` is the entry's solid flag: false starts a fresh stream (the decoder
// resets every state, and matches never reach into earlier entries); true
// continues the previous entry's stream, with its window, recent distances,
// code tables and filter definitions. The first entry of a solid group is
// written with solid = false. Each entry's packed data stands alone as bytes
// (it starts at a byte boundary and ends with an end-of-entry mark), so the
// writer stores it right after the entry's header and can give its size and
// CRC there.
//
// Filters: with `filters` on (level 3 and above) each entry goes through
// PlanFilters (filter_transforms.h) as one file: an executable header makes
// the whole entry x86 (or Itanium) code, other data is judged piece by piece.
// The filtered bytes are compressed, and before the item that writes the first
// byte of each filtered block the stream carries a filter record (symbol 257)
// with the block's start relative to the decoder's write position, so that the
// decoder's window flush runs the filter on exactly that block and delivers the
// original bytes. The records' filter numbers, lengths and use counts follow
// the decoder's filter state (filter_record_writer.h), which a non-solid entry
// resets and a solid entry continues.
//
// Levels: 1 to 3 parse greedily (1) or lazily (2, 3) over a hash of several
// candidates per bucket; 4 and 5 choose items by their prices in bits
// (lz_prices.h) over a binary-tree match finder, 5 with a deeper search and
// two parses of each segment.
//
// The encoder keeps its state between calls and is not thread-safe; the
// bytes of a stream depend only on that stream's entries, never on what the
// object encoded before. Memory: the history (12 MiB), the finder's tables
// (level 1: 0.5 MiB, 2: 4 MiB, 3: 16 MiB, 4: 36 MiB, 5: 40 MiB), the symbols
// of the open block (at most 3 MiB) and at levels 4 and 5 the parse's
// buffers (about 2 MiB, at most 10). EncodeEntry adds a copy of the entry
// when it is filtered; EncodeStream instead holds one chunk of input and the
// filter lookahead (5 to 10 MiB), and with filters the trial encoder of the
// filter blocks (12.5 MiB at level 3, 28 MiB at levels 4 and 5).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/base.h"

struct FilterRecordPlan;
class EntrySource;
class PackedSink;

struct LzEncoderSettings {
  int level = 3;            // 1 (fastest) .. 5 (smallest)
  // Filters (x86 code, tables, images, audio) chosen automatically for each
  // entry; used at level 3 and above only.
  bool filters = true;
  // Case escaping of text is one of the choices. Off by default: it
  // lengthens the data, and on the documentation of this machine it made the
  // packed size about 0.7 to 1 % larger; only texts whose words come both
  // capitalised and in small letters gain.
  bool caseFilter = false;
  // End-of-entry mark: false lets the next solid entry decide whether to keep
  // the current tables (it may open with a new-table mark); true announces new
  // tables for the next entry.
  bool announceNewTables = false;
  // Every stream holds one entry (an archive that is not solid): the match
  // finder then sizes its tables to each entry, which makes small entries
  // much faster to pack. Their packed bytes depend on this setting, so all
  // encoders of one archive must agree on it.
  bool singleEntryStreams = false;
  // Largest number of symbols in one table block (0: no limit besides the
  // statistics); tests set it low to force table changes inside an entry.
  u32 maxBlockSymbols = 0;
};

struct LzEncoderStats {
  u64 blocks = 0;          // table headers written
  u64 reusedTables = 0;    // solid entries that continued with the previous tables
  u64 filterRecords = 0;   // filter records written
  u64 filterDefinitions = 0;  // records among them that carried a program
};

class LzEncoder {
 public:
  explicit LzEncoder(const LzEncoderSettings& settings = LzEncoderSettings());
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Appends the packed bytes of one entry to `out`.
  void EncodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out);

  // The same bytes for an entry read from `source`, written to `sink` as
  // they are made: the memory held is the window, the finder, the open block
  // and a few MiB of input and filter lookahead, whatever the entry's size.
  // The filter detection takes the source's expected size as the entry's.
  void EncodeStream(EntrySource& source, bool solid, PackedSink& sink);

  // Appends the packed bytes of an entry whose bytes have been through the
  // forward transforms already: `data` is what the decoder's window will hold,
  // and each plan (filter_transforms.h) names a block of it (blockStart,
  // blockLength) and the standard filter with its registers that turns the
  // block back. The settings' filter choice is not applied. Plans are in
  // stream order, have blocks of at least one byte inside the data that do not
  // overlap, except that consecutive plans with the same block start form a
  // chain: the second runs on the result of the first (its blockLength is the
  // first one's output length), and so on.
  void EncodeFilteredEntry(const u8* data, size_t size, const std::vector<FilterRecordPlan>& plans, bool solid,
                           std::vector<u8>& out);

  // Called after each chunk of an entry with the bytes it held (null or an
  // empty function: no reports). The hook must outlive the calls.
  void SetProgress(const std::function<void(u64)>* hook);

  const LzEncoderSettings& Settings() const;
  // Counters since construction.
  const LzEncoderStats& Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
