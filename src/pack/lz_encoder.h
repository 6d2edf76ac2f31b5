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
// The encoder keeps its state between calls and is not thread-safe. It uses
// about 60 MiB of memory (history, hash chains, parse buffers).
#pragma once

#include <memory>
#include <vector>

#include "platform/base.h"

struct LzEncoderSettings {
  int level = 3;            // 1 (fastest) .. 5 (smallest)
  // Filters (x86 code, delta, ...) chosen automatically at level 3 and above.
  // Not used yet: no filter records are written until the forward transforms
  // and their programs are part of the writer.
  bool filters = true;
  // End-of-entry mark: false lets the next solid entry decide whether to keep
  // the current tables (it may open with a new-table mark); true announces new
  // tables for the next entry.
  bool announceNewTables = false;
  // Largest number of symbols in one table block (0: no limit besides the
  // statistics); tests set it low to force table changes inside an entry.
  u32 maxBlockSymbols = 0;
};

struct LzEncoderStats {
  u64 blocks = 0;          // table headers written
  u64 reusedTables = 0;    // solid entries that continued with the previous tables
};

class LzEncoder {
 public:
  explicit LzEncoder(const LzEncoderSettings& settings = LzEncoderSettings());
  ~LzEncoder();
  LzEncoder(const LzEncoder&) = delete;
  LzEncoder& operator=(const LzEncoder&) = delete;

  // Appends the packed bytes of one entry to `out`.
  void EncodeEntry(const u8* data, size_t size, bool solid, std::vector<u8>& out);

  const LzEncoderSettings& Settings() const;
  // Counters since construction.
  const LzEncoderStats& Stats() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};
