// The format 2.9 decoder: LZ blocks coded with four canonical Huffman tables
// over a 4 MiB circular window, PPM blocks, and filter records whose programs
// transform ranges of the output before it is written.
//
// The decoder pulls packed bytes from its PackedStream (ReadPacked) into the
// 32 KiB buffer of its BitReader and pushes decoded bytes back to the stream
// (WriteUnpacked). One object decodes every entry of an extraction: a solid
// entry continues with the window, positions, distances, tables, PPM model and
// filters of the entry before it.
//
// Damaged data never produces a message here: decoding of the entry stops
// quietly (at a malformed header or record, at exhausted input, at a read
// failure, or once more than expectedSize bytes were produced) and the CRC
// check of the caller reports the damage. Output never exceeds expectedSize
// except for filter results, which are written whole.
#pragma once

#include "platform/base.h"
#include "platform/memory.h"
#include "unpack/bit_reader.h"
#include "unpack/filter_records.h"
#include "unpack/huff_table.h"
#include "unpack/lz_tables.h"
#include "unpack/ppm_model.h"

class PackedStream;

class LzDecoder : public BitReader {
 public:
  enum BlockType { kBlockLz = 0, kBlockPpm = 1 };

  // Allocates the input buffer (a failure ends the process with the memory
  // report); no window yet.
  explicit LzDecoder(PackedStream& stream);
  ~LzDecoder();
  LzDecoder(const LzDecoder&) = delete;
  LzDecoder& operator=(const LzDecoder&) = delete;

  // Allocates the 4 MiB window (once; the memory report on failure) and resets
  // the whole state.
  void AllocateWindow();

  // Decodes one entry. Methods 29 and 36 are decoded alike; any other method
  // produces nothing. The caller sets expectedSize first.
  void DecodeEntry(u32 method, bool solid);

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
    if (VAZ_UNLIKELY(bytePos > kBufferSize - 30)) return ReadAlignedByteAtEnd();
    return buffer[bytePos++];
  }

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
  void RunDecoder(bool solid);
  bool ReadBlockHeader();
  bool HandleBlockEnd();
  // Decodes LZ items from the current one (whose item-start checks have run)
  // for as long as no item-start check can trigger; false when the entry ends.
  bool DecodeLzItems();
  bool DecodePpmItem();
  void CopyMatch(u32 length, u32 distance);
  void FlushWindow();
  void DeliverRange(u32 start, u32 end);
  void DeliverBytes(const u8* data, u32 size);
  bool ReadFilterRecordLz();
  bool ReadFilterRecordPpm();
  u32 ReadAlignedByteAtEnd();

  PackedStream& packedStream;
  ByteBuffer recordBody;
};
