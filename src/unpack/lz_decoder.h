// The format 2.9 decoder: LZ blocks coded with four canonical Huffman tables
// over a 4 MiB circular window, PPM blocks, and filter records whose programs
// transform ranges of the output before it is written.
//
// The decoder pulls packed bytes from a ByteSource into the 32 KiB buffer of
// its BitReader and pushes decoded bytes to a ByteSink (byte_stream.h). One
// object decodes every entry of an extraction: a solid entry continues with
// the window, positions, distances, tables, PPM model and filters of the entry
// before it.
//
// Damaged data never produces a message here: decoding of the entry stops
// quietly (at a malformed header or record, at exhausted input, at a read
// failure, or once more than the declared size was produced), DecodeEntry
// answers kDamaged, and the CRC check of the caller reports the damage.
// Nothing here ends the process: allocation failures are answers too. Output
// never exceeds the declared size except for filter results, which are written
// whole; no write starts at or beyond the declared size.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"
#include "unpack/bit_reader.h"
#include "unpack/byte_stream.h"
#include "unpack/filter_records.h"
#include "unpack/huff_table.h"
#include "unpack/lz_tables.h"
#include "unpack/ppm_model.h"

class LzDecoder : public BitReader {
 public:
  enum BlockType { kBlockLz = 0, kBlockPpm = 1 };

  // Allocates nothing that can fail for good; Init makes the decoder ready.
  LzDecoder();
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the input buffers and the 4 MiB window (once) and resets the
  // whole state; false when memory runs out (Init may be called again).
  bool Init();
  // Makes the decoder decode as a fresh one, keeping its memory: zeroes the
  // part of the window written since the last Init or ClearAll, the input
  // buffer (reads past the data see zeros again) and the filter machine's
  // memory, drops the PPM model (a block header must start a new one), clears
  // the tables and resets the state. For callers that reuse one decoder for
  // unrelated streams, such as fuzzing.
  void ClearAll();

  // Decodes one entry of `size` bytes from source into sink. Methods 29 and
  // 36 are decoded alike; any other method produces nothing (kDamaged). Before
  // a successful Init every entry answers kOutOfMemory.
  DecodeResult DecodeEntry(ByteSource& source, ByteSink& sink, u64 size, u32 method, bool solid);

  // Not solid: tables, distances, window positions, escape byte and filters
  // start afresh; the window contents and the PPM model stay (a later PPM
  // header decides whether the model continues). Solid: all of it continues.
  // Always restarts the input.
  void ResetState(bool solid);
  // Moves unread input to the front when more than half was consumed and reads
  // more; false when the input was consumed past its end or the read failed.
  bool RefillInput();
  // One whole byte at bytePos (bitPos is not consulted), refilling near the end
  // of the buffer. Reads past the data give stale or zero bytes; they never
  // leave the buffer's storage.
  u32 ReadAlignedByte() {
    if (VAZ_UNLIKELY(bytePos > kBufferSize - kAlignedByteMargin)) return ReadAlignedByteAtEnd();
    return buffer[bytePos++];
  }

  // Refill margins: how close to the end of the valid input (inputTop) the
  // read position may come before more input is read. Each lies above what
  // the step after the check reads; reads past the data only see stale or zero
  // bytes, so the margins keep valid streams exact rather than memory safe.
  // Between items: an LZ item reads at most 8 bytes, a PPM item (six symbols
  // at most, each with its renormalisation bytes) about 20.
  static constexpr i32 kItemMargin = 30;
  // Before a block header: an LZ header's level table takes at most 20 bytes
  // (two flag bits, 20 four-bit lengths, each with a 4-bit zero run), a PPM
  // header 7.
  static constexpr i32 kHeaderMargin = 25;
  // Before each code of the table lengths: a level code with its repeat count
  // takes at most 22 bits, and the peek reads 3 bytes.
  static constexpr i32 kLengthCodeMargin = 5;
  // PPM input read byte by byte refills this far before the end of the
  // buffer, so that a symbol's renormalisation never reads beyond it.
  static constexpr i32 kAlignedByteMargin = 30;

  u8* slidingWindow;
  u32 writePos;
  u32 flushedPos;
  i32 inputTop;
  i32 inputBorder;
  u32 recentDistances[4];
  u32 repeatDistance;
  u32 repeatLength;
  u32 lowBitsLast;
  i32 lowBitsRepeat;
  u8 previousLengths[kTableLengths];
  bool haveTables;
  int blockType;
  i32 ppmEscape;
  // Window bytes written since the last clear, from position 0 on (the whole
  // window once it wrapped); what ClearAll must zero.
  u32 windowUsed;
  HuffTable mainTable;
  HuffTable distTable;
  HuffTable lowDistTable;
  HuffTable repLenTable;
  HuffTable levelTable;
  u64 expectedSize;
  u64 producedSize;
  // The model of PPM blocks; it reads its bytes through ReadAlignedByte.
  PpmModel ppm;
  // Filter definitions, pending filters and the machine that runs them.
  FilterRecords filters;

  // Free bytes before the undelivered data below which an item start flushes
  // the window: the longest LZ match, and in PPM blocks the longest PPM copy,
  // so that no item overwrites bytes that were not delivered yet.
  static constexpr u32 kLzFlushMargin = kMaxLzMatch;
  static constexpr u32 kPpmFlushMargin = kMaxPpmMatch + 1;

  // Test seam: decode every LZ item through the checked path only.
  bool forceCheckedPath;

 private:
  DecodeResult RunDecoder(bool solid);
  // The answer once decoding of the entry ended.
  DecodeResult Finish();
  // Zero previous lengths and every table built from them.
  void ClearTables();
  bool OutOfMemory() const { return ppm.memoryFailed || filters.OutOfMemory(); }
  bool ReadBlockHeader();
  bool HandleBlockEnd();
  // Decodes LZ items from the current one (whose item-start checks have run)
  // for as long as no item-start check can trigger; false when the entry ends.
  bool DecodeLzItems();
  // A run of PPM items; one item, and the code after an escape byte.
  bool DecodePpmItems();
  bool DecodePpmItem();
  bool DecodePpmEscape();
  void CopyMatch(u32 length, u32 distance);
  void FlushWindow();
  void DeliverRange(u32 start, u32 end);
  void DeliverBytes(const u8* data, u32 size);
  bool ReadFilterRecordLz();
  bool ReadFilterRecordPpm();
  u32 ReadAlignedByteAtEnd();

  ByteSource* source;
  ByteSink* sink;
  // The sink asked to stop during this entry.
  bool stopped;
  ByteBuffer recordBody;
};
