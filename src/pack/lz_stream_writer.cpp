/*
 * Turns blocks of LZ symbols into bits: a header of run-length coded Huffman code lengths when new
 * tables are wanted, then each symbol's code and extra bits. MakeMatch picks a coding form for a
 * match and moves the distance history on as it does so, so matches must be made in the order they
 * will be written. WriteBlock settles the low-distance codes, replays them as a check, counts
 * symbols, builds or reuses the lengths and only then writes. The state carries distances, the
 * low-bits counter and the last lengths from block to block, which ties blocks to stream order
 * too. The estimates price a block without writing it or changing state.
 */
#include "pack/lz_stream_writer.h"

#include <string.h>

#include "pack/huff_encoder.h"

using namespace lzcode;

namespace {

// Offsets of the four coded tables inside the 404 lengths.
constexpr int kDistOffset = kMainSymbols;
constexpr int kLowOffset = kDistOffset + kDistSymbols;
constexpr int kRepLenOffset = kLowOffset + kLowDistSymbols;

// One code of the length header: a level symbol and the value of its extra bits.
struct LevelItem {
  // 0..15 is a difference, 16 and 17 repeat the previous entry, 18 and 19 are zeros.
  u8 symbol;
  // The run length less the smallest run of its symbol: 3 for symbols 16 and 18, 11 for 17 and 19.
  u8 extra;
};

// Run-length codes for the 404 lengths, relative to `base` (all zero for the
// plain form): singles as differences modulo 16, runs of the previous entry
// (16, 17) and runs of zeros (18, 19). Greedy: the longest run that applies.
void MakeLevelItems(const u8* lengths, const u8* base, std::vector<LevelItem>& items) {
  constexpr int kCount = int(kTableLengths);
  items.clear();
  int i = 0;
  while (i < kCount) {
    u8 cur = lengths[i];
    // 138 is the longest run symbol 19 can hold: 11 plus the 127 of seven extra bits. Longer runs
    // are split by the outer loop.
    int run = 1;
    while (i + run < kCount && lengths[i + run] == cur && run < 138) run++;
    // Zero runs ignore the base. Ten zeros give {18, 7}, eleven give {19, 0} and 138 give {19,
    // 127}.
    if (cur == 0 && run >= 3) {
      // Differences of 0 against a zero base cost one short code each; a run
      // code is taken when it covers at least three entries.
      if (run <= 10) {
        items.push_back({18, u8(run - 3)});
      } else {
        items.push_back({19, u8(run - 11)});
      }
      i += run;
      continue;
    }
    // Entry 0 has no predecessor to repeat. The first entry of a run goes out as a single, and the
    // rest can then refer to it: five 7s after another length become one difference and {16, 1}.
    if (i > 0 && lengths[i - 1] == cur) {
      int rep = 0;
      while (i + rep < kCount && lengths[i + rep] == cur && rep < 138) rep++;
      // A run of the previous entry only pays when the differences are not
      // all zero already.
      bool sameAsBase = true;
      for (int k = 0; k < rep; k++) sameAsBase = sameAsBase && base[i + k] == cur;
      if (rep >= 3 && !sameAsBase) {
        if (rep <= 10) {
          items.push_back({16, u8(rep - 3)});
        } else {
          items.push_back({17, u8(rep - 11)});
        }
        i += rep;
        continue;
      }
    }
    // The mask keeps negative differences in 0..15: length 3 over base 5 gives 14, and (5 + 14)
    // modulo 16 is 3 again.
    items.push_back({u8((cur - base[i]) & 15), 0});
    i++;
  }
}

// Must agree with the ranges in MakeLevelItems: three bits for runs of 3..10, seven for runs of
// 11..138.
int LevelExtraBits(u8 symbol) {
  if (symbol == 16 || symbol == 18) return 3;
  if (symbol == 17 || symbol == 19) return 7;
  return 0;
}

// Bits of the 20 level lengths as written (with the 15 escape and zero runs).
u64 LevelLengthsBits(const u8* levelLengths) {
  // Has to follow the same steps as WriteLevelLengths, or PlanHeader would compare sizes that
  // differ from what is written.
  u64 bits = 0;
  for (u32 i = 0; i < kLevelSymbols;) {
    u8 len = levelLengths[i];
    if (len == 0) {
      int run = 1;
      while (i + run < kLevelSymbols && levelLengths[i + run] == 0 && run < 17) run++;
      // A zero run costs two nibbles, so it pays from three zeros on; one or two zeros are written
      // as plain nibbles.
      if (run >= 3) {
        bits += 8;
        i += run;
        continue;
      }
    }
    bits += len == 15 ? 8 : 4;
    i++;
  }
  return bits;
}

// A nibble of 15 is an escape, and the nibble after it tells its meaning: 0 is a real length of
// 15, and n in 1..15 is a run of n + 2 zeros. Five zeros are written as 15, 3. This is also why a
// run stops at 17.
void WriteLevelLengths(BitWriter& out, const u8* levelLengths) {
  for (u32 i = 0; i < kLevelSymbols;) {
    u8 len = levelLengths[i];
    if (len == 0) {
      int run = 1;
      while (i + run < kLevelSymbols && levelLengths[i + run] == 0 && run < 17) run++;
      if (run >= 3) {
        out.PutBits(15, 4);
        out.PutBits(u32(run - 2), 4);
        i += run;
        continue;
      }
    }
    if (len == 15) {
      out.PutBits(15, 4);
      out.PutBits(0, 4);
    } else {
      out.PutBits(len, 4);
    }
    i++;
  }
}

// A complete header plan: form, level lengths, items and its size in bits.
struct HeaderPlan {
  bool delta;
  u8 levelLengths[kLevelSymbols];
  std::vector<LevelItem> items;
  u64 bits;
};

// Fills the plan for one form. The items depend only on lengths and base; the level code is then
// built from how often the items use each symbol. A forced level code is taken as given, so
// WriteBlock checks that it covers the symbols used.
void PlanHeaderForm(const u8* lengths, const u8* base, bool delta, const u8* forcedLevel,
                    HeaderPlan& plan) {
  plan.delta = delta;
  MakeLevelItems(lengths, base, plan.items);
  u32 freqs[kLevelSymbols] = {};
  for (const LevelItem& it : plan.items) freqs[it.symbol]++;
  if (forcedLevel != nullptr) {
    memcpy(plan.levelLengths, forcedLevel, kLevelSymbols);
  } else {
    BuildCodeLengths(freqs, kLevelSymbols, kMaxCodeLength, plan.levelLengths);
  }
  // The 2 stands for the block type bit and the delta flag that WriteBlock puts before the level
  // lengths.
  plan.bits = 2 + LevelLengthsBits(plan.levelLengths);
  for (const LevelItem& it : plan.items)
    plan.bits += plan.levelLengths[it.symbol] + u64(LevelExtraBits(it.symbol));
}

// Plans the header in the requested form (-1: the cheaper one).
void PlanHeader(const u8* lengths, const u8* previous, int deltaMode, const u8* forcedLevel,
                HeaderPlan& plan) {
  // Against an all-zero base each difference is the length itself, which makes the plain form a
  // special case of the delta form.
  static const u8 kZero[kTableLengths] = {};
  if (deltaMode == 0 || deltaMode == 1) {
    PlanHeaderForm(lengths, deltaMode ? previous : kZero, deltaMode == 1, forcedLevel, plan);
    return;
  }
  HeaderPlan plain, delta;
  PlanHeaderForm(lengths, kZero, false, forcedLevel, plain);
  PlanHeaderForm(lengths, previous, true, forcedLevel, delta);
  // On equal sizes the plain form is taken.
  plan = delta.bits < plain.bits ? delta : plain;
}

// The test on main is needed because slot holds a length slot, not a distance slot, in
// old-distance matches.
bool IsLongDistance(const LzSymbol& s) { return s.main >= kSymbolMatch && s.slot > 9; }

// The decoder's use of the low-distance table over one block: checks that the
// codes agree with it and gives the counter state after the block.
bool SimulateLowCodes(const LzBlock& block, u32* last, i32* repeat) {
  // last and repeat go in as the state before the block and come out as the state after it. Code
  // 16 covers its own distance and the next 15, which have no low code in the stream and so must
  // be marked kLowFromRepeat and share the same low bits.
  for (const LzSymbol& s : block.symbols) {
    if (!IsLongDistance(s)) continue;
    if (*repeat > 0) {
      if (s.lowCode != kLowFromRepeat || s.lowValue != *last) return false;
      (*repeat)--;
    } else if (s.lowCode == 16) {
      if (s.lowValue != *last) return false;
      *repeat = 15;
    } else {
      if (s.lowCode != s.lowValue) return false;
      *last = s.lowValue;
    }
  }
  return true;
}

// The four tables are separate Huffman codes stored end to end, so each gets its own call on its
// own part of the counts.
void BuildLengths(const u32* freqs, u8* lengths) {
  BuildCodeLengths(freqs, kMainSymbols, kMaxCodeLength, lengths);
  BuildCodeLengths(freqs + kDistOffset, kDistSymbols, kMaxCodeLength, lengths + kDistOffset);
  BuildCodeLengths(freqs + kLowOffset, kLowDistSymbols, kMaxCodeLength, lengths + kLowOffset);
  BuildCodeLengths(freqs + kRepLenOffset, kRepLenSymbols, kMaxCodeLength,
                   lengths + kRepLenOffset);
}

// Counts the bits a symbol takes besides its Huffman codes, and must match what WriteBlock puts
// after each code.
u64 ExtraBits(const LzSymbol& s, const LzBlock& block) {
  if (s.main < 256 || s.main == kSymbolEndOfBlock) {
    return s.main == kSymbolEndOfBlock ? (s.endBits == u8(LzEndMark::kNewTables) ? 1 : 2) : 0;
  }
  if (s.main == kSymbolFilter) return u64(block.records[s.distExtra].size()) * 8;
  if (s.main == kSymbolRepeatMatch) return 0;
  if (s.main < kSymbolShortMatch) return LengthExtra[s.slot];
  if (s.main < kSymbolMatch) return ShortDistExtra[s.main - kSymbolShortMatch];
  u64 bits = LengthExtra[s.main - kSymbolMatch];
  int b = kDistSlots.extra[s.slot];
  // Above slot 9 the low four distance bits go through the low-distance table, whose codes
  // CodedBits already counts.
  bits += s.slot > 9 ? b - 4 : b;
  return bits;
}

}  // namespace

// Zero distances mark empty places: FormFits turns down distance 0 before it looks at the history.
// Zeroed previous lengths make the next delta header equal to a plain one in its differences.
void LzCoderState::Reset() {
  memset(recentDistances, 0, sizeof(recentDistances));
  repeatDistance = repeatLength = 0;
  lowBitsLast = 0;
  lowBitsRepeat = 0;
  haveTables = false;
  memset(previousLengths, 0, sizeof(previousLengths));
}

LzSymbol LzStreamWriter::Literal(u8 b) {
  LzSymbol s{};
  s.main = b;
  return s;
}

LzSymbol LzStreamWriter::EndMark(LzEndMark mark) {
  LzSymbol s{};
  s.main = kSymbolEndOfBlock;
  s.endBits = u8(mark);
  return s;
}

void LzStreamWriter::AddRecord(LzBlock& block, std::vector<u8> record) {
  LzSymbol s{};
  s.main = kSymbolFilter;
  // Read before the push, so it is the index of this record. ExtraBits and WriteBlock find the
  // record's bytes through it.
  s.distExtra = u32(block.records.size());
  block.records.push_back(std::move(record));
  block.symbols.push_back(s);
}

namespace {

// Explicit matches at far distances are coded shorter by this many bytes, so their shortest length
// rises from 3 to 4 at 0x2000 and to 5 at 0x40000.
u32 LengthBonus(u32 distance) { return (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0); }

// Searches from the newest entry, so a distance held twice gives the lower index.
int FindRecent(const LzCoderState& st, u32 distance) {
  for (int k = 0; k < 4; k++)
    if (st.recentDistances[k] == distance) return k;
  return -1;
}

// Tells whether this form can express the match in the present state; kAuto is not a form and
// never fits.
bool FormFits(const LzCoderState& st, u32 length, u32 distance, LzMatchForm form) {
  if (distance == 0 || distance > kWindowSize) return false;
  switch (form) {
    case LzMatchForm::kRepeatLast:
      return st.repeatLength != 0 && length == st.repeatLength && distance == st.repeatDistance;
    case LzMatchForm::kOldDistance:
      return length >= 2 && length <= kMaxOldDistanceMatch && FindRecent(st, distance) >= 0;
    case LzMatchForm::kShort:
      return length == 2 && distance <= 256;
    case LzMatchForm::kLong: {
      u32 bonus = LengthBonus(distance);
      // The limits apply to the length after the bonus is taken off. Length 3 at distance 0x2000
      // fails, since it would be coded as 2.
      return length >= 3 + bonus && length <= kMaxLzMatch - 2 + bonus;
    }
    case LzMatchForm::kAuto:
      break;
  }
  return false;
}

// Returns the first form that fits, or kAuto when none does: length 2 at distance 300 has no form
// unless 300 is among the recent distances.
LzMatchForm ChooseForm(const LzCoderState& st, u32 length, u32 distance) {
  static const LzMatchForm kOrder[] = {LzMatchForm::kRepeatLast, LzMatchForm::kOldDistance,
                                       LzMatchForm::kShort, LzMatchForm::kLong};
  for (LzMatchForm f : kOrder)
    if (FormFits(st, length, distance, f)) return f;
  return LzMatchForm::kAuto;
}

// Copies from the back so that no entry is overwritten before it has moved; the oldest drops out.
void PushRecent(LzCoderState& st, u32 distance) {
  st.recentDistances[3] = st.recentDistances[2];
  st.recentDistances[2] = st.recentDistances[1];
  st.recentDistances[1] = st.recentDistances[0];
  st.recentDistances[0] = distance;
}

}  // namespace

// The answer holds for the current state only, as the next MakeMatch can change the recent
// distances.
bool LzStreamWriter::CanCode(u32 length, u32 distance) const {
  return ChooseForm(state, length, distance) != LzMatchForm::kAuto;
}

// A form that was asked for is checked, not replaced by another. On false neither the state nor
// *out has changed.
bool LzStreamWriter::MakeMatch(u32 length, u32 distance, LzMatchForm form, LzSymbol* out) {
  if (form == LzMatchForm::kAuto) form = ChooseForm(state, length, distance);
  if (form == LzMatchForm::kAuto || !FormFits(state, length, distance, form)) return false;
  LzSymbol s{};
  LzCoderState& st = state;
  switch (form) {
    case LzMatchForm::kRepeatLast:
      // No state changes here: the other forms leave their distance at the front of the recent
      // list, so it is already in place.
      s.main = kSymbolRepeatMatch;
      break;
    case LzMatchForm::kOldDistance: {
      int k = FindRecent(st, distance);
      s.main = u16(kSymbolOldDistance + k);
      s.slot = u8(LengthSlotOf(length - 2));
      s.lengthExtra = u8(length - 2 - LengthBase[s.slot]);
      // Moves the distance to the front and keeps the order of the others: with k = 2, {a, b, c,
      // d} becomes {c, a, b, d}.
      for (int j = k; j > 0; j--) st.recentDistances[j] = st.recentDistances[j - 1];
      st.recentDistances[0] = distance;
      st.repeatDistance = distance;
      st.repeatLength = length;
      break;
    }
    case LzMatchForm::kShort: {
      int g = ShortDistGroupOf(distance - 1);
      s.main = u16(kSymbolShortMatch + g);
      s.distExtra = distance - 1 - ShortDistBase[g];
      PushRecent(st, distance);
      st.repeatDistance = distance;
      st.repeatLength = 2;
      break;
    }
    case LzMatchForm::kLong: {
      u32 coded = length - LengthBonus(distance);
      int i = LengthSlotOf(coded - 3);
      s.main = u16(kSymbolMatch + i);
      s.lengthExtra = u8(coded - 3 - LengthBase[i]);
      int slot = DistSlotOf(distance - 1);
      s.slot = u8(slot);
      u32 v = distance - 1 - kDistSlots.base[slot];
      // Splits the offset within the slot: 0x123 gives distExtra 0x12 and lowValue 3. The low code
      // starts as the plain value, and AssignLowCodes may change it later.
      if (slot > 9) {
        s.distExtra = v >> 4;
        s.lowValue = u8(v & 15);
        s.lowCode = s.lowValue;
      } else {
        s.distExtra = v;
      }
      PushRecent(st, distance);
      st.repeatDistance = distance;
      // Stores the full length, bonus included, because FormFits compares it with uncoded lengths.
      st.repeatLength = length;
      break;
    }
    case LzMatchForm::kAuto:
      return false;
  }
  *out = s;
  return true;
}

// Uses the repeat code 16 for a long distance whose low bits equal the last
// ones when the next 15 long distances of the block share them too, or when
// the block is followed by new tables (which clear the counter).
void LzStreamWriter::AssignLowCodes(LzBlock& block) const {
  std::vector<LzSymbol>& syms = block.symbols;
  // After the other end marks the next block needs new tables and starts with a cleared counter,
  // so a run may end early here without binding distances of that block.
  bool headerFollows = !syms.empty() && syms.back().endBits != u8(LzEndMark::kEntryKeepTables);
  u32 last = state.lowBitsLast;
  i32 repeat = state.lowBitsRepeat;
  for (size_t i = 0; i < syms.size(); i++) {
    LzSymbol& s = syms[i];
    if (!IsLongDistance(s)) continue;
    if (repeat > 0) {
      // Only reachable when the block starts inside a run the previous block
      // began; such a run was checked when it was chosen.
      s.lowCode = kLowFromRepeat;
      repeat--;
      continue;
    }
    bool run = s.lowValue == last;
    int followers = 0;
    // Looks ahead over long distances only, and stops at the first that differs or after 15. With
    // last = 5 and sixteen low values of 5, the first gets code 16 and the others need no code.
    for (size_t j = i + 1; run && j < syms.size() && followers < 15; j++) {
      if (!IsLongDistance(syms[j])) continue;
      run = syms[j].lowValue == last;
      followers++;
    }
    if (run && (followers == 15 || headerFollows)) {
      s.lowCode = 16;
      repeat = 15;
    } else {
      s.lowCode = s.lowValue;
      last = s.lowValue;
    }
  }
}

// Low codes are counted as they stand, so they must be final before tables are built from these
// counts.
void LzStreamWriter::CountFrequencies(const LzBlock& block, u32* freqs) const {
  memset(freqs, 0, sizeof(u32) * kTableLengths);
  for (const LzSymbol& s : block.symbols) {
    freqs[s.main]++;
    if (s.main >= kSymbolOldDistance && s.main < kSymbolShortMatch) freqs[kRepLenOffset + s.slot]++;
    if (s.main >= kSymbolMatch) {
      freqs[kDistOffset + s.slot]++;
      // Distances inside a repeat run write no low code, so counting them would distort the table.
      if (s.slot > 9 && s.lowCode != kLowFromRepeat) freqs[kLowOffset + s.lowCode]++;
    }
  }
}

bool LzStreamWriter::CanReuseTables(const LzBlock& block) const {
  if (!state.haveTables) return false;
  u32 freqs[kTableLengths];
  CountFrequencies(block, freqs);
  for (u32 i = 0; i < kTableLengths; i++)
    if (freqs[i] != 0 && currentLengths[i] == 0) return false;
  return true;
}

u64 LzStreamWriter::EstimateReuse(const LzBlock& block) const {
  // The largest value stands for "cannot be reused", so a plain comparison with EstimateNewTables
  // rejects it.
  if (!CanReuseTables(block)) return ~u64(0);
  u32 freqs[kTableLengths];
  CountFrequencies(block, freqs);
  u64 bits = CodedBits(freqs, currentLengths, kTableLengths);
  for (const LzSymbol& s : block.symbols) bits += ExtraBits(s, block);
  return bits;
}

u64 LzStreamWriter::EstimateNewTables(const LzBlock& block) const {
  u32 freqs[kTableLengths];
  CountFrequencies(block, freqs);
  u8 lengths[kTableLengths];
  BuildLengths(freqs, lengths);
  HeaderPlan plan;
  PlanHeader(lengths, state.previousLengths, -1, nullptr, plan);
  // The 7 is the most padding that aligning the header to a byte can add.
  u64 bits = plan.bits + 7 + CodedBits(freqs, lengths, kTableLengths);
  for (const LzSymbol& s : block.symbols) bits += ExtraBits(s, block);
  return bits;
}

bool LzStreamWriter::WriteBlock(BitWriter& out, LzBlock& block, const LzBlockOptions& options) {
  // The end mark is required because its endBits decide the run handling and what tables remain
  // after the block.
  if (block.symbols.empty() || block.symbols.back().main != kSymbolEndOfBlock) return false;
  bool newTables = options.newTables || !state.haveTables;
  if (!options.newTables && !state.haveTables) return false;

  u32 last = newTables ? 0 : state.lowBitsLast;
  i32 repeat = newTables ? 0 : state.lowBitsRepeat;
  if (options.optimiseLowRepeat) {
    // AssignLowCodes reads its starting counter from the state, so the block's starting values are
    // put there for the call and then taken out. A later failure thus leaves the state as it was.
    LzCoderState saved = state;
    state.lowBitsLast = last;
    state.lowBitsRepeat = repeat;
    AssignLowCodes(block);
    state = saved;
  }
  // Also checks codes set by the caller when the optimisation is off, and moves last and repeat on
  // to their values after the block, which are stored once the block is written.
  if (!SimulateLowCodes(block, &last, &repeat)) return false;

  u32 freqs[kTableLengths];
  CountFrequencies(block, freqs);
  u8 lengths[kTableLengths];
  HeaderPlan plan;
  if (newTables) {
    if (options.lengths != nullptr) {
      memcpy(lengths, options.lengths, kTableLengths);
    } else {
      BuildLengths(freqs, lengths);
    }
    // A length of 0 means no code. This must be found before the first bit goes out, since written
    // bits are not taken back.
    for (u32 i = 0; i < kTableLengths; i++)
      if (freqs[i] != 0 && lengths[i] == 0) return false;
    PlanHeader(lengths, state.previousLengths, options.deltaMode, options.levelLengths, plan);
    u32 levelFreqs[kLevelSymbols] = {};
    for (const LevelItem& it : plan.items) levelFreqs[it.symbol]++;
    for (u32 i = 0; i < kLevelSymbols; i++)
      if (levelFreqs[i] != 0 && plan.levelLengths[i] == 0) return false;
  } else {
    if (!CanReuseTables(block)) return false;
    memcpy(lengths, currentLengths, kTableLengths);
  }

  if (newTables) {
    u16 levelCodes[kLevelSymbols];
    AssignCodes(plan.levelLengths, kLevelSymbols, levelCodes);
    // Only a block with new tables starts on a byte boundary; one that reuses tables goes on at
    // the current bit.
    out.AlignToByte();
    out.PutBits(0, 1);  // an LZ block
    out.PutBits(plan.delta ? 1 : 0, 1);
    WriteLevelLengths(out, plan.levelLengths);
    for (const LevelItem& it : plan.items) {
      out.PutBits(levelCodes[it.symbol], plan.levelLengths[it.symbol]);
      int eb = LevelExtraBits(it.symbol);
      if (eb) out.PutBits(it.extra, eb);
    }
    // Two copies with different uses: previousLengths is the base of the next delta header and
    // outlives the end mark, while currentLengths serves blocks that reuse the tables.
    memcpy(state.previousLengths, lengths, kTableLengths);
    memcpy(currentLengths, lengths, kTableLengths);
    state.haveTables = true;
  }

  u16 codes[kTableLengths];
  AssignCodes(lengths, kMainSymbols, codes);
  AssignCodes(lengths + kDistOffset, kDistSymbols, codes + kDistOffset);
  AssignCodes(lengths + kLowOffset, kLowDistSymbols, codes + kLowOffset);
  AssignCodes(lengths + kRepLenOffset, kRepLenSymbols, codes + kRepLenOffset);
  auto put = [&](int index) { out.PutBits(codes[index], lengths[index]); };

  for (const LzSymbol& s : block.symbols) {
    put(s.main);
    if (s.main < 256 || s.main == kSymbolRepeatMatch) continue;
    if (s.main == kSymbolEndOfBlock) {
      // A single 1 asks for new tables; 0 then 1 ends the entry with new tables to follow; 0 then
      // 0 ends it and keeps the tables.
      if (s.endBits == u8(LzEndMark::kNewTables)) {
        out.PutBits(1, 1);
      } else {
        out.PutBits(0, 1);
        out.PutBits(s.endBits == u8(LzEndMark::kEntryNewTables) ? 1 : 0, 1);
      }
      continue;
    }
    if (s.main == kSymbolFilter) {
      for (u8 b : block.records[s.distExtra]) out.PutBits(b, 8);
      continue;
    }
    if (s.main < kSymbolShortMatch) {
      put(kRepLenOffset + s.slot);
      if (LengthExtra[s.slot]) out.PutBits(s.lengthExtra, LengthExtra[s.slot]);
      continue;
    }
    if (s.main < kSymbolMatch) {
      out.PutBits(s.distExtra, ShortDistExtra[s.main - kSymbolShortMatch]);
      continue;
    }
    // An explicit match goes out as length code, length extra bits, distance slot, high distance
    // bits, low code. The low code comes last and is left out inside a repeat run.
    int li = s.main - kSymbolMatch;
    if (LengthExtra[li]) out.PutBits(s.lengthExtra, LengthExtra[li]);
    put(kDistOffset + s.slot);
    int b = kDistSlots.extra[s.slot];
    if (s.slot <= 9) {
      if (b) out.PutBits(s.distExtra, b);
    } else {
      if (b > 4) out.PutBits(s.distExtra, b - 4);
      if (s.lowCode != kLowFromRepeat) put(kLowOffset + s.lowCode);
    }
  }

  state.lowBitsLast = last;
  state.lowBitsRepeat = repeat;
  u8 mark = block.symbols.back().endBits;
  // After the other marks the next WriteBlock must ask for new tables, or it returns false.
  state.haveTables = mark == u8(LzEndMark::kEntryKeepTables);
  return true;
}

// Keeps the top five bits of firstByte and puts a length code in the low three: 0..5 for bodies of
// 1..6 bytes, 6 with one more byte for 7..262, and 7 with two bytes, high one first, otherwise. A
// body of 20 bytes gives 6 and 13, one of 300 gives 7, 1, 44, and an empty one gives 7, 0, 0.
std::vector<u8> MakeFilterRecord(u8 firstByte, const std::vector<u8>& body) {
  std::vector<u8> rec;
  size_t n = body.size();
  u8 f = u8(firstByte & 0xF8);
  if (n >= 1 && n <= 6) {
    rec.push_back(u8(f | (n - 1)));
  } else if (n >= 7 && n < 7 + 256) {
    rec.push_back(u8(f | 6));
    rec.push_back(u8(n - 7));
  } else {
    rec.push_back(u8(f | 7));
    rec.push_back(u8(n >> 8));
    rec.push_back(u8(n));
  }
  rec.insert(rec.end(), body.begin(), body.end());
  return rec;
}
