// The low-level writer of the LZ stream: symbols, table headers, end marks and
// filter records, with a mirror of the decoder state that decides how each
// item is coded.
//
// LzEncoder produces items through this writer; tests use it directly to
// force particular symbol choices (every main-table symbol, the low-distance
// repeat code, table deltas, explicit code lengths).
//
// A stream is written block by block. Each block is a list of LzSymbol values
// ending with an end-of-block symbol (256): either a new-table mark (another
// block with its own header follows in the same entry) or an end-of-entry mark,
// which says whether the next solid entry begins with new tables. WriteBlock
// writes the block's table header (or reuses the tables of the decoder) and
// the symbols, and updates the mirrored state.
#pragma once

#include <vector>

#include "pack/bit_writer.h"
#include "pack/lz_code_tables.h"
#include "platform/base.h"

// One item of the stream as the decoder reads it.
struct LzSymbol {
  u16 main;         // main-table symbol 0..298
  u8 slot;          // repeat-length slot (259..262), distance slot (271..298)
  u8 lowCode;       // slots above 9: low-distance symbol 0..16, or kLowFromRepeat
  u8 lowValue;      // slots above 9: the distance's low four bits
  u8 endBits;       // symbol 256: the bits after it (see LzEndMark)
  u8 lengthExtra;   // extra bits of the length (259..262, 271..298)
  u32 distExtra;    // 263..270: extra bits of the distance; 271..298: the extra
                    // bits of the slot, for slots above 9 without the low four;
                    // 257: index of the record in LzBlock::records
};

constexpr u8 kLowFromRepeat = 0xFF;

enum class LzEndMark : u8 {
  kNewTables = 1,       // bit 1: a new table set follows in this entry
  kEntryKeepTables = 0, // bits 0 0: entry ends; the next solid entry reuses the tables
  kEntryNewTables = 2,  // bits 0 1: entry ends; the next solid entry reads new tables
};

// How a match is coded.
enum class LzMatchForm : u8 {
  kAuto,        // the cheapest form the state allows
  kRepeatLast,  // 258: the last match again (same length and distance)
  kOldDistance, // 259..262: a distance of the recent list, any length 2..257
  kShort,       // 263..270: length 2, distance 1..256
  kLong,        // 271..298: explicit distance, with the length bonus
};

// The state the decoder keeps between items, mirrored.
struct LzCoderState {
  u32 recentDistances[4];
  u32 repeatDistance;
  u32 repeatLength;
  u32 lowBitsLast;
  i32 lowBitsRepeat;
  bool haveTables;          // the decoder holds tables that the next entry may use
  u8 previousLengths[kTableLengths];  // the lengths of the last table set

  // The state after a full reset (a non-solid entry).
  void Reset();
};

// A block: its symbols and the filter records they refer to.
struct LzBlock {
  std::vector<LzSymbol> symbols;
  std::vector<std::vector<u8>> records;  // whole records: first byte, length bytes, body

  void Clear() {
    symbols.clear();
    records.clear();
  }
};

// Per-block choices for WriteBlock.
struct LzBlockOptions {
  bool newTables = true;           // write a header; false: use the decoder's current tables
  int deltaMode = -1;              // -1: cheaper of both, 0: plain lengths, 1: differences
  const u8* lengths = nullptr;     // 404 code lengths to use instead of optimal ones
  const u8* levelLengths = nullptr;  // 20 level-code lengths to use instead of optimal ones
  bool optimiseLowRepeat = true;   // use the low-distance repeat code where it fits
};

class LzStreamWriter {
 public:
  LzStreamWriter() { state.Reset(); }

  // Item constructors. MakeMatch codes a match of `length` bytes at
  // `distance` in the requested form, updates the recent distances and the
  // last match as the decoder will, and returns false (changing nothing) when
  // that form cannot express the match.
  static LzSymbol Literal(u8 b);
  bool MakeMatch(u32 length, u32 distance, LzMatchForm form, LzSymbol* out);
  static LzSymbol EndMark(LzEndMark mark);
  // Adds a filter record to the block (bytes as they stand in the stream).
  static void AddRecord(LzBlock& block, std::vector<u8> record);

  // Whether a match can be coded at all (in some form) from the current state.
  bool CanCode(u32 length, u32 distance) const;

  // Writes the block. The block's last symbol must be an end mark. Without
  // new tables every symbol of the block must have a code in the current
  // tables (CanReuseTables). Returns false, writing nothing, when the options
  // cannot be met.
  bool WriteBlock(BitWriter& out, LzBlock& block, const LzBlockOptions& options);

  // Whether the decoder's current tables can code every symbol of the block,
  // and how many bits the symbols would take with them (header excluded).
  bool CanReuseTables(const LzBlock& block) const;

  // Estimated bits of the block with its own new tables (header included)
  // and with the current ones (or ~0 when they cannot code it).
  u64 EstimateNewTables(const LzBlock& block) const;
  u64 EstimateReuse(const LzBlock& block) const;

  LzCoderState state;
  u8 currentLengths[kTableLengths] = {};  // the decoder's tables

 private:
  void CountFrequencies(const LzBlock& block, u32* freqs) const;
  void AssignLowCodes(LzBlock& block) const;
};

// A filter record's bytes for the stream: the first byte, the body length
// code and bytes, and the body.
std::vector<u8> MakeFilterRecord(u8 firstByte, const std::vector<u8>& body);
