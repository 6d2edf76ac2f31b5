/*
 * Rewrites data so that it compresses better and records, block by block, how the matching filter
 * program gets the original back. FilterPlanner buffers what Feed receives; Process picks a filter
 * for each chunk, EmitUpTo joins neighbouring chunks of equal choice into a segment, and EmitOne
 * cuts that segment into blocks, transforms them and appends bytes and plan to the output. Finish
 * has to follow the last Feed, since a remainder is held back until then. PlanFilters does all
 * this in one call, or applies one forced filter without analysis. RunFilterRecord runs a planned
 * block through the filter machine, and MeasureFilterGain compares compressed sizes with and
 * without filters.
 */
#include "pack/filter_transforms.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "pack/filter_programs.h"
#include "unpack/audio_predictor.h"
#include "unpack/filter_vm.h"

// ---- Forward transforms -----------------------------------------------------------

namespace {

// What the x86 filter turns a stored value a into, at offset o.
u32 X86Restore(u32 a, u32 o) {
  // The branches mirror the x86 programs. With o = 0x1000, a = 0x1020 gives 0x20, a = -0x800 gives
  // 0xFFF800 because a + o is not negative, and a = -0x1800 stays as it is.
  if (i32(a) < 0) return i32(a + o) >= 0 ? a + 0x1000000u : a;
  if (i32(a) < 0x1000000) return a - o;
  return a;
}

inline i32 Abs(i32 v) { return v < 0 ? -v : v; }

// Picks the neighbour closest to left + up - upLeft. Ties go to left, then up, and kRgbPredict
// breaks them in the same order; any other order would restore wrong bytes. For left 10, up 20,
// upLeft 12 the distances are 8, 2 and 6, so up is chosen.
i32 Paeth(i32 left, i32 up, i32 upLeft) {
  const i32 pa = Abs(up - upLeft), pb = Abs(left - upLeft), pc = Abs(left + up - 2 * upLeft);
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return up;
  return upLeft;
}

// Indexed by the bundle template minus 16; bit i set means that slot i is examined for a branch.
// It has to select the same slots as the packed slot counts in kItaniumBranch.
const u8 kItaniumMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

}  // namespace

// Works in place. It returns false when some operand has no stored form that X86Restore maps back
// to it; the buffer is then partly converted and must be dropped, as EmitOne does.
bool X86Encode(u8* d, u32 size, u32 fileOffset, bool jumps) {
  bool ok = true;
  // Signed, so that a size below 4 gives a negative end and no pass. For larger sizes it
  // guarantees that the four operand bytes after a marker lie inside the block.
  const i64 end = i64(size) - 4;
  for (i64 p = 0; p < end;) {
    const u8 b = d[p++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    const u32 o = u32(p) + fileOffset;
    const u32 x = GetLe32(d + p);
    // The absolute form when the target lies in the first 16 MiB of the
    // entry, else the value itself, else the one left for targets just
    // below position 0.
    const u32 forms[3] = {x + o, x, x - 0x1000000u};
    // Each candidate is tested by running the inverse on it, and the first that gives x again is
    // stored. With o = 0x1000, x = 0x20 is stored as 0x1020. For x = 0xFFF800 the first two forms
    // fail, and x - 0x1000000 = -0x800 restores correctly.
    bool found = false;
    for (u32 a : forms) {
      if (X86Restore(a, o) == x) {
        PutLe32(d + p, a);
        found = true;
        break;
      }
    }
    ok &= found;
    // The operand is skipped whether or not its value changed, just as the program does. Otherwise
    // a 0xE8 inside it could count as a marker on one side only, and the two scans would drift
    // apart.
    p += 4;
  }
  return ok;
}

// Adds the bundle's number within the entry to each branch target field in place; the program
// subtracts the same number. Repeated branches to one place thereby get equal fields.
void ItaniumEncode(u8* d, u32 size, u32 fileOffset) {
  u32 f = fileOffset >> 4;
  // A bundle is handled only if at least 22 bytes remain from its start, the same bound as in the
  // program (p <= n - 22).
  const i64 end = i64(size) - 21;
  for (i64 p = 0; p < end; p += 16, f++) {
    u8* bundle = d + p;
    const i32 t = i32(bundle[0] & 0x1F) - 16;
    if (t < 0) continue;
    const u32 mask = kItaniumMasks[t];
    for (u32 i = 0; i < 3; i++) {
      if (((mask >> i) & 1) == 0) continue;
      // Five template bits come first, then slots of 41 bits. Slot 2 starts at bit 87, so its
      // opcode field is at bits 124 to 127 and its target at 100 to 119.
      const u32 s = i * 41 + 5;
      if (GetBitField(bundle, s + 37, 4) != 5) continue;
      const u32 v = GetBitField(bundle, s + 13, 20);
      // The sum wraps within 20 bits, so the neighbouring bits stay untouched and the program's
      // subtraction, masked likewise, undoes it.
      SetBitField(bundle, (v + f) & 0xFFFFF, s + 13, 20);
    }
  }
}

// Writes the channels one after another, each byte as previous minus current, so that the decoder
// only subtracts. With two channels, 10 50 13 52 becomes 246 253 for the first and 206 254 for the
// second.
std::vector<u8> ChannelDeltaEncode(const u8* data, u32 size, u32 channels) {
  std::vector<u8> out(size);
  u32 src = 0;
  for (u32 k = 0; k < channels && k < size; k++) {
    u8 prev = 0;
    for (u32 i = k; i < size; i += channels) {
      out[src++] = u8(prev - data[i]);
      prev = data[i];
    }
  }
  return out;
}

// Works on a copy from which the middle byte of each triple has been subtracted. Prediction has to
// see these reduced values, because the program adds the middle byte back only after all three
// channels are decoded.
std::vector<u8> RgbEncode(const u8* data, u32 size, u32 lineBytes, u32 colourPos) {
  std::vector<u8> g(data, data + size);
  for (i64 i = colourPos; i < i64(size) - 2; i += 3) {
    g[i] = u8(g[i] - g[i + 1]);
    g[i + 2] = u8(g[i + 2] - g[i + 1]);
  }
  std::vector<u8> out(size);
  u32 src = 0;
  const i64 w = lineBytes;
  for (u32 k = 0; k < 3; k++) {
    i32 prev = 0;
    for (u32 i = k; i < size; i += 3) {
      const i64 u = i64(i) - w;
      // Both the byte above and its left neighbour must exist, hence u >= 3; elsewhere the
      // previous byte of the channel predicts. The program makes the same choice by comparing with
      // n + 3.
      const i32 predicted = u >= 3 ? Paeth(prev, g[u], g[u - 3]) : prev;
      out[src++] = u8(predicted - g[i]);
      prev = g[i];
    }
  }
  return out;
}

std::vector<u8> AudioEncode(const u8* data, u32 size, u32 channels) {
  std::vector<u8> out(size);
  u32 src = 0;
  for (u32 k = 0; k < channels && k < size; k++) {
    // A fresh predictor for each channel, as kAudioPredict clears its state at every channel
    // start.
    AudioPredictor channel;
    for (u32 i = k; i < size; i += channels) {
      const u32 residual = (channel.Predict() - data[i]) & 0xFF;
      out[src++] = u8(residual);
      // The predictor learns only from the restored byte and the residual, both of which the
      // decoder has at this point, so the two sides stay in step.
      channel.Update(data[i], residual);
    }
  }
  return out;
}

// Byte 2 is the escape: a capital becomes 2 and its small letter, a literal 2 is doubled. "Hi"
// turns into 2, 'h', 'i'. The output can reach twice the input size, so the reserve is only an
// estimate.
std::vector<u8> CaseEncode(const u8* data, u32 size) {
  std::vector<u8> out;
  out.reserve(size + size / 8);
  for (u32 i = 0; i < size; i++) {
    const u8 b = data[i];
    if (b == 2) {
      out.push_back(2);
      out.push_back(2);
    } else if (b >= 'A' && b <= 'Z') {
      out.push_back(2);
      out.push_back(u8(b + 32));
    } else {
      out.push_back(b);
    }
  }
  return out;
}

// ---- Detection --------------------------------------------------------------------

StandardFilterType DetectExecutable(const u8* data, size_t size) {
  // PE machine codes are mapped onto the ELF numbers, so that the tests at the end serve both
  // formats.
  u32 machine = 0;
  if (size >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    const u32 pe = GetLe32(data + 0x3C);
    // Leaves room for the four signature bytes and the two machine bytes. The subtraction can't
    // wrap because size is at least 0x40 here.
    if (pe <= size - 6 && memcmp(data + pe, "PE\0\0", 4) == 0) {
      machine = GetLe16(data + pe + 4);
      if (machine == 0x14C || machine == 0x8664) machine = 3;
      if (machine == 0x200) machine = 50;
    }
  } else if (size >= 20 && memcmp(data, "\x7F" "ELF", 4) == 0 && data[5] == 1) {
    machine = GetLe16(data + 18);
    if (machine == 62) machine = 3;
  }
  if (machine == 50) return kFilterItaniumBranch;
  // Converting the 0xE9 jumps as well compressed worse on the x86 and x86-64
  // programs and libraries of this machine (see bench/filters_bench.cpp).
  return machine == 3 ? kFilterX86Call : kFilterNone;
}

double CallDensity(const u8* data, size_t size, u32 fileOffset, u32 span, bool jumps) {
  if (size < 5) return 0;
  size_t plausible = 0;
  for (size_t p = 0; p + 5 <= size;) {
    const u8 b = data[p++];
    if (b != 0xE8 && !(jumps && b == 0xE9)) continue;
    const u32 target = GetLe32(data + p) + u32(p) + fileOffset;
    // Only an accepted call skips its operand; after a rejected marker the scan goes on with the
    // very next byte.
    if (target < span) {
      plausible++;
      p += 4;
    }
  }
  return 1000.0 * double(plausible) / double(size);
}

// Order-0 entropy in bits per byte: 0 for one repeated value, 1 for two equally frequent values, 8
// at most. This is the yardstick by which the trials compare filters.
double ByteEntropy(const u8* data, size_t size) {
  if (size == 0) return 0;
  size_t count[256] = {0};
  for (size_t i = 0; i < size; i++) count[data[i]]++;
  double bits = 0;
  // Counts of zero are left out because their logarithm is not finite.
  for (size_t c : count)
    if (c != 0) bits -= double(c) * log2(double(c) / double(size));
  return bits / double(size);
}

// Tries every distance c and measures the entropy of the differences between bytes c apart.
// Returns 0 when the sample is too short or no distance helps enough.
u32 DetectRecordWidth(const u8* data, size_t size, u32 maxChannels) {
  const size_t n = size < 0x10000 ? size : 0x10000;
  if (n < 64) return 0;
  const double raw = ByteEntropy(data, n);
  std::vector<double> bits;
  std::vector<u8> residual(n);
  for (u32 c = 1; c <= maxChannels && c < n / 4; c++) {
    for (size_t i = 0; i < n; i++) residual[i] = u8(i >= c ? data[i] - data[i - c] : data[i]);
    bits.push_back(ByteEntropy(residual.data(), n));
  }
  if (bits.empty()) return 0;
  // A multiple of the record width predicts about as well: keep the smallest
  // width close to the best.
  const double best = *std::min_element(bits.begin(), bits.end());
  // The gain must be both relative and absolute. From 6.0 bits the best has to be below 5.1, where
  // the 15 percent rule decides; from 2.0 bits below 1.6, where the 0.4 bit rule does.
  if (!(best < raw * 0.85 && best < raw - 0.4)) return 0;
  // Entry k stands for width k + 1. If width 6 is best with 4.00 bits and width 3 has 4.10, the
  // limit is 4.13 and 3 is returned.
  for (size_t k = 0; k < bits.size(); k++)
    if (bits[k] <= best * 1.03 + 0.01) return u32(k + 1);
  return 0;
}

// Looks for the multiple of 3 at which bytes differ least from those one line up, and returns 0 if
// none stands out.
u32 DetectLineBytes(const u8* data, size_t size) {
  if (size < 3 * 64 * 4) return 0;
  const size_t maxStride = size / 4 < 3 * 4096 ? size / 4 : 3 * 4096;
  // Sampled mean difference to the byte one line up, for every candidate.
  const size_t samples = 1024;
  std::vector<double> score;
  for (size_t s = 3 * 8; s <= maxStride; s += 3) {
    const size_t span = size - s;
    const size_t step = span / samples > 0 ? span / samples : 1;
    u64 sum = 0, count = 0;
    // Every s is at most a quarter of size, so at least one sample is taken and the division below
    // is defined.
    for (size_t i = s; i < size; i += step, count++) sum += u32(Abs(i32(data[i]) - i32(data[i - s])));
    score.push_back(double(sum) / double(count));
  }
  if (score.empty()) return 0;
  // Multiples of the line width predict about as well: take the smallest
  // width close to the best. Data without lines has no clear best.
  const double best = *std::min_element(score.begin(), score.end());
  // nth_element reorders its input, while the index in score still has to name a width, so the
  // median is taken from a copy.
  std::vector<double> sorted = score;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  if (!(best < sorted[sorted.size() / 2] * 0.7)) return 0;
  // Entry k belongs to width 24 + 3k; k = 2 means 30 bytes.
  for (size_t k = 0; k < score.size(); k++)
    if (score[k] <= best * 1.05) return u32(3 * 8 + 3 * k);
  return 0;
}

bool LooksLikeCasedText(const u8* data, size_t size) {
  if (size < 256) return false;
  size_t text = 0, letters = 0, capitals = 0, twos = 0;
  for (size_t i = 0; i < size; i++) {
    const u8 b = data[i];
    text += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
    letters += (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    capitals += b >= 'A' && b <= 'Z';
    twos += b == 2;
  }
  // Capitals must make up 2 to 25 percent of the letters: for 1000 letters, 20 to 250. Fewer leave
  // little to gain, and with more the escapes cost too much. A single byte 2 rules the chunk out,
  // as it would need escaping itself.
  return text * 100 >= size * 97 && twos == 0 && capitals * 50 >= letters && capitals * 4 <= letters;
}

// ---- Planning ---------------------------------------------------------------------

namespace {

constexpr u32 kAnalysisChunk = 0x8000;

// A run of input handled by one filter. start and the phase in p1 count from the beginning of the
// input, not of a chunk.
struct Segment {
  StandardFilterType type;
  u32 p0, p1;  // channels / line bytes, colour position (absolute phase)
  size_t start, length;
};

// Start and length are ignored. Since p1 is absolute, RGB chunks of one picture compare equal
// although 0x8000 is no multiple of 3.
bool SameFilter(const Segment& a, const Segment& b) { return a.type == b.type && a.p0 == b.p0 && a.p1 == b.p1; }

// The in-place filters need room for the block alone; the others write their result behind it in
// the machine's memory and have a limit of their own.
u32 MaxBlock(StandardFilterType type) {
  return type == kFilterX86Call || type == kFilterX86CallJump || type == kFilterItaniumBranch ? kMaxInPlaceBlock
                                                                                             : kMaxCopyBlock;
}

// Bytes of a chunk the trial transforms look at.
constexpr u32 kTrialBytes = 0x2000;
// Bits per byte from which a chunk counts as packed data.
constexpr double kRandomEntropy = 7.6;

// Calls per 1000 bytes from which a chunk of a detected x86 program counts as
// code; the rest of a program (data, tables, resources) is left unfiltered:
// the filter gains nothing there and costs decoding time. Lower than the
// threshold for data of unknown kind, where a false match costs more.
constexpr double kProgramCallDensity = 1.5;

// The filter for one analysis chunk of a detected x86 program.
Segment AnalyseProgram(const u8* data, size_t start, size_t length, u64 total, u64 entryPos) {
  Segment s = {kFilterNone, 0, 0, start, length};
  const u32 offset = u32(entryPos + start);
  // Clamped rather than cut to 32 bits: an end of 0x100000010 would otherwise become 0x10 and
  // hardly any call would look plausible.
  const u32 span = u32(entryPos + total < 0xFFFFFFFFu ? entryPos + total : 0xFFFFFFFFu);
  if (CallDensity(data + start, length, offset, span, false) >= kProgramCallDensity) s.type = kFilterX86Call;
  return s;
}

// Chooses the filter for one analysis chunk. The line width for RgbPredict
// is looked for once, in the first chunk that is not machine code.
// data + start holds `avail` bytes (at least length); total is the size of
// the whole entry.
Segment Analyse(const u8* data, size_t start, size_t length, size_t avail, u64 total, u64 entryPos,
                int* lineBytes, const FilterOptions& opt) {
  const u8* chunk = data + start;
  Segment s = {kFilterNone, 0, 0, start, length};
  const u32 offset = u32(entryPos + start);
  const u32 span = u32(entryPos + total < 0xFFFFFFFFu ? entryPos + total : 0xFFFFFFFFu);
  // The tests run in a fixed order, and machine code, cased text, plain text and random-looking
  // bytes each end the analysis early. Only what remains reaches the trial transforms.
  if (CallDensity(chunk, length, offset, span, false) >= 3) {
    s.type = kFilterX86Call;
    return s;
  }
  if (opt.allowCase && LooksLikeCasedText(chunk, length)) {
    s.type = kFilterCaseRestore;
    return s;
  }
  // Text gains nothing from the prediction filters.
  size_t printable = 0;
  for (size_t i = 0; i < length; i++) {
    const u8 b = chunk[i];
    printable += (b >= 0x20 && b < 0x7F) || b == '\n' || b == '\r' || b == '\t';
  }
  if (printable * 100 >= length * 95) return s;
  // The trials run on the start of the chunk. Bytes that look random
  // already (packed or encrypted data) gain nothing from a prediction.
  const u32 n = u32(length < kTrialBytes ? length : kTrialBytes);
  const double raw = ByteEntropy(chunk, n);
  if (raw >= kRandomEntropy) return s;
  if (*lineBytes < 0) {
    // Searches at most 1 MiB, limited to what the entry still holds and to the bytes buffered. A
    // result of 0 is kept too, so the search isn't repeated.
    size_t prefix = total > start && total - start < (1u << 20) ? size_t(total - start) : (1u << 20);
    if (prefix > avail) prefix = avail;
    *lineBytes = int(DetectLineBytes(chunk, prefix));
  }
  double best = raw;
  // Keeps the candidate with the lowest entropy. The comparison is strict, so on a tie the one
  // tried earlier stays.
  auto consider = [&](StandardFilterType type, u32 p0, u32 p1, const std::vector<u8>& out) {
    const double bits = ByteEntropy(out.data(), out.size());
    if (bits < best) {
      best = bits;
      s.type = type;
      s.p0 = p0;
      s.p1 = p1;
    }
  };
  const u32 width = DetectRecordWidth(chunk, n);
  if (width != 0) consider(kFilterChannelDelta, width, 0, ChannelDeltaEncode(chunk, n, width));
  const u32 audioChannels[4] = {1, 2, 4, width};
  for (int i = 0; i < 4; i++) {
    const u32 c = audioChannels[i];
    // The detected width is tried as a fourth channel count only if it isn't 0, 1, 2 or 4, which
    // would waste or repeat a trial.
    if (c != 0 && c * 4 <= n && (i < 3 || (c != 1 && c != 2 && c != 4)))
      consider(kFilterAudioPredict, c, 0, AudioEncode(chunk, n, c));
  }
  const u32 line = u32(*lineBytes);
  // The sample must span two lines, or hardly any byte would have one above it; with 0x2000 sample
  // bytes, widths over 4096 are not tried. All three phases are tested, and the winner is stored
  // relative to the input start.
  if (line != 0 && line * 2 <= n)
    for (u32 r = 0; r < 3; r++) consider(kFilterRgbPredict, line, u32((r + start) % 3), RgbEncode(chunk, n, line, r));
  if (s.type != kFilterNone && !(best < raw * 0.85 && best < raw - 0.4)) s.type = kFilterNone;
  return s;
}

// Emits the block of the segment that starts at pos (src points to its
// byte, `left` bytes of the segment follow) and returns its length.
size_t EmitOne(const u8* src, size_t pos, size_t left, const Segment& seg, u64 entryPos, size_t outPos,
               FilteredData& out) {
  {
    const u8* data = src - pos;  // only data[pos + k] is read
    size_t len = left;
    FilterRecordPlan plan;
    plan.type = seg.type;
    if (plan.type != kFilterNone && len > MaxBlock(plan.type)) len = MaxBlock(plan.type);
    if (plan.type == kFilterCaseRestore) {
      // The escaped block must stay below the limit too: cut where it would.
      size_t escaped = 0, take = 0;
      // Counts escaped bytes but advances by original ones. The block ends before the character
      // that would cross the limit, and the caller continues from there.
      while (take < len) {
        const u8 b = data[pos + take];
        const size_t add = (b == 2 || (b >= 'A' && b <= 'Z')) ? 2 : 1;
        if (escaped + add > kMaxCopyBlock) break;
        escaped += add;
        take++;
      }
      len = take;
    }
    const u32 n = u32(len);
    const u32 filePos = u32(entryPos + pos);
    std::vector<u8> block;
    switch (plan.type) {
      case kFilterX86Call:
      case kFilterX86CallJump:
        block.assign(src, src + n);
        // The program needs n >= 5, as it computes n - 4 unsigned. If encoding fails, the altered
        // copy is ignored and the original bytes are emitted below.
        if (n < 5 || !X86Encode(block.data(), n, filePos, plan.type == kFilterX86CallJump)) plan.type = kFilterNone;
        break;
      case kFilterItaniumBranch:
        block.assign(src, src + n);
        if (n < 22)
          plan.type = kFilterNone;
        else
          ItaniumEncode(block.data(), n, filePos);
        break;
      case kFilterChannelDelta:
        // The program writes at least one byte per channel, so more channels than bytes would run
        // past the result.
        if (n < seg.p0) {
          plan.type = kFilterNone;
        } else {
          block = ChannelDeltaEncode(src, n, seg.p0);
          plan.regMask = 1 | 32;
          plan.regs[0] = seg.p0;
          plan.regs[5] = 2 * n;  // read by our program only
        }
        break;
      case kFilterAudioPredict:
        if (n < seg.p0) {
          plan.type = kFilterNone;
        } else {
          block = AudioEncode(src, n, seg.p0);
          plan.regMask = 1;
          plan.regs[0] = seg.p0;
        }
        break;
      case kFilterRgbPredict: {
        // Turns the absolute phase into one relative to this block. For pos = 32768 (remainder 2)
        // and p1 = 0 the first triple starts at r = 1, position 32769, which is divisible by 3.
        const u32 r = u32((seg.p1 + 3 - pos % 3) % 3);
        if (n < 3) {
          plan.type = kFilterNone;
        } else {
          block = RgbEncode(src, n, seg.p0, r);
          plan.regMask = 3;
          // The program subtracts 3 from this register to get the line width, so a width of 300 is
          // passed as 303.
          plan.regs[0] = seg.p0 + 3;
          plan.regs[1] = r;
        }
        break;
      }
      case kFilterCaseRestore:
        block = CaseEncode(src, n);
        break;
      default:
        break;
    }
    if (plan.type == kFilterNone || n == 0) {
      out.data.insert(out.data.end(), src, src + n);
    } else {
      // blockStart counts in the filtered output and outputStart in the original input. They drift
      // apart once a case block has grown.
      plan.blockStart = u32(outPos);
      plan.blockLength = u32(block.size());
      plan.outputStart = u32(pos);
      plan.outputLength = n;
      out.data.insert(out.data.end(), block.begin(), block.end());
      out.blocks.push_back(plan);
    }
    return len;
  }
}

StandardFilterType DetectExecutableHead(const u8* head, size_t headSize, u64 total,
                                        const std::function<size_t(u64, u8*, size_t)>& fetch) {
  // With the whole entry at hand no fetch is needed.
  if (headSize >= total) return DetectExecutable(head, headSize);
  u8 probe[0x40 + 6];
  if (headSize < 0x40 || head[0] != 'M' || head[1] != 'Z') return DetectExecutable(head, headSize);
  // The PE header lies beyond the bytes at hand: the same test on the bytes
  // the pointer names.
  const u32 pe = GetLe32(head + 0x3C);
  // total exceeds headSize, which is at least 0x40 here, so neither subtraction wraps.
  if (pe <= headSize - 6 || pe > total - 6 || !fetch) return DetectExecutable(head, headSize);
  memcpy(probe, head, 0x40);
  if (fetch(pe, probe + 0x40, 6) != 6) return kFilterNone;
  // The probe is a miniature file: the first 0x40 bytes, then the six fetched ones, with the
  // header pointer redirected to them. Its size of 0x46 just meets the pe <= size - 6 test.
  PutLe32(probe + 0x3C, 0x40);
  return DetectExecutable(probe, sizeof probe);
}

}  // namespace

FilterPlanner::FilterPlanner(u64 total, u64 entryPos, const FilterOptions& options,
                             std::function<size_t(u64, u8*, size_t)> fetch)
    : total_(total), entryPos_(entryPos), options_(options), fetch_(std::move(fetch)) {}

FilterPlanner::~FilterPlanner() = default;

// Output appears only as far as filters are settled, so a call may add nothing to out.
void FilterPlanner::Feed(const u8* data, size_t n, FilteredData& out) {
  in_.insert(in_.end(), data, data + n);
  Process(false, out);
}

void FilterPlanner::Finish(FilteredData& out) { Process(true, out); }

// Emits the current segment from emitPos_ up to end. close says that the segment can't grow any
// more.
void FilterPlanner::EmitUpTo(size_t end, bool close, FilteredData& out) {
  const Segment seg = {StandardFilterType(segType_), segP0_, segP1_, segStart_, end - segStart_};
  while (emitPos_ < end) {
    const size_t left = end - emitPos_;
    // A filtered remainder shorter than a full block waits, since the next chunk may extend it;
    // this avoids many small blocks. Unfiltered bytes need no record and go out at once.
    if (!close && segType_ != kFilterNone && left < MaxBlock(seg.type)) break;
    const u8* original = in_.data() + (emitPos_ - base_);
    const size_t before = out.data.size(), blocks = out.blocks.size();
    const size_t len = EmitOne(original, emitPos_, left, seg, entryPos_, produced_, out);
    if (len == 0) break;
    if (out.blocks.size() > blocks && keep_) {
      const FilterRecordPlan& plan = out.blocks.back();
      u8* block = out.data.data() + before;
      if (!keep_(plan, original, block)) {
        memcpy(block, original, plan.outputLength);
        out.blocks.pop_back();
      }
    }
    // Counts output across all calls, so blockStart doesn't depend on what out holds at the
    // moment.
    produced_ += out.data.size() - before;
    emitPos_ += len;
  }
}

void FilterPlanner::Process(bool final, FilteredData& out) {
  const size_t end = base_ + in_.size();
  if (!started_) {
    // The decision on the executable type is made once, so it waits for enough bytes or for the
    // end of input.
    if (!final && in_.size() < kLookahead) return;
    exe_ = DetectExecutableHead(in_.data(), in_.size(), total_, fetch_);
    started_ = true;
    if (exe_ == kFilterItaniumBranch) {
      haveSegment_ = true;
      segType_ = exe_;
      segStart_ = 0;
    }
  }
  // An Itanium program is filtered whole; x86 programs and other data chunk
  // by chunk.
  if (exe_ == kFilterItaniumBranch) {
    EmitUpTo(end, final, out);
  } else {
    // A chunk is analysed only with kLookahead bytes buffered from its start, which gives the line
    // width search its material. At the end the rest is taken as it is.
    while (analysed_ < end && (final || end - analysed_ >= kLookahead)) {
      const size_t len = end - analysed_ < kAnalysisChunk ? end - analysed_ : kAnalysisChunk;
      // Shifted so that data[i] is the byte at absolute position i, although in_ begins at base_.
      const u8* data = in_.data() + (analysed_ - base_) - analysed_;
      const Segment s = exe_ == kFilterX86Call
                            ? AnalyseProgram(data, analysed_, len, total_, entryPos_)
                            : Analyse(data, analysed_, len, end - analysed_, total_, entryPos_, &lineBytes_, options_);
      const Segment cur = {StandardFilterType(segType_), segP0_, segP1_, segStart_, analysed_ - segStart_};
      if (haveSegment_ && SameFilter(cur, s)) {
        EmitUpTo(analysed_ + len, false, out);
      } else {
        // The old segment must be emitted completely before its fields are overwritten; its held
        // back bytes would otherwise get the new filter.
        if (haveSegment_) EmitUpTo(analysed_, true, out);
        haveSegment_ = true;
        segType_ = s.type;
        segP0_ = s.p0;
        segP1_ = s.p1;
        segStart_ = analysed_;
        EmitUpTo(analysed_ + len, false, out);
      }
      analysed_ += len;
    }
    if (final && haveSegment_) EmitUpTo(analysed_, true, out);
  }
  // Bytes before the next one to emit are no longer needed.
  const size_t keep = emitPos_ - base_;
  // Moving the rest only when at least half the buffer is used up keeps the copying proportional
  // to the input. base_ changes along with it, as positions in in_ are computed from it.
  if (keep > 0 && (keep >= in_.size() / 2 || final)) {
    const size_t rest = in_.size() - keep;
    if (rest > 0) memmove(in_.data(), in_.data() + keep, rest);
    in_.resize(rest);
    base_ = emitPos_;
  }
}

FilteredData PlanFilters(const u8* data, size_t size, u64 entryPos, const FilterOptions& opt) {
  FilteredData out;
  out.data.reserve(size);
  Segment forced = {kFilterNone, 0, 0, 0, size};
  if (!opt.detect) {
    Segment s = {opt.force, 0, 0, 0, size};
    // Without a given channel count the detected width is used, or 1 if there is none.
    if (s.type == kFilterChannelDelta || s.type == kFilterAudioPredict)
      s.p0 = opt.channels != 0 ? opt.channels : (DetectRecordWidth(data, size) ? DetectRecordWidth(data, size) : 1);
    if (s.type == kFilterRgbPredict) {
      s.p0 = opt.lineBytes != 0 ? opt.lineBytes : DetectLineBytes(data, size);
      s.p1 = opt.colourPos % 3;
      // Bytes above must belong to the same colour, which is decoded first.
      if (s.p0 == 0 || s.p0 % 3 != 0) s.type = kFilterNone;
    }
    // The filters with a parameter are accepted only if p0 is not 0; the listed ones need none.
    if (s.type == kFilterX86Call || s.type == kFilterX86CallJump || s.type == kFilterItaniumBranch ||
        s.type == kFilterCaseRestore || s.p0 != 0)
      forced = s;
    else
      forced = {kFilterNone, 0, 0, 0, size};
  } else {
    FilterPlanner planner(size, entryPos, opt);
    planner.Feed(data, size, out);
    planner.Finish(out);
    return out;
  }
  // Each pass consumes one block's worth of input, so long data becomes a chain of blocks with the
  // same filter.
  for (size_t pos = 0; pos < size;) {
    const size_t len = EmitOne(data + pos, pos, size - pos, forced, entryPos, out.data.size(), out);
    if (len == 0) break;
    pos += len;
  }
  return out;
}

// ---- Checking -------------------------------------------------------------------

std::vector<u8> RunFilterRecord(FilterVm& vm, const FilterRecordPlan& plan, const std::vector<u8>& filtered,
                                u64 entryPos) {
  // Sets up registers and global area as a first use of the program in a decoder would, runs it
  // and returns the restored block for comparison with the original.
  const std::vector<u8>& code = StandardFilterProgram(plan.type);
  VmProgram definition;
  vm.ParseProgram(code.data(), u32(code.size()), definition);

  VmProgram pending;
  // The instructions are borrowed from definition, which must therefore live until the run is
  // over.
  pending.sharedInstructions = definition.instructions.data;
  pending.instrCount = definition.instrCount;
  if (definition.constBytes.size > 0 && definition.constBytes.size < kVmGlobalSize)
    if (!pending.constBytes.Append(definition.constBytes.data, definition.constBytes.size)) MemoryErrorExit();
  u32* r = pending.initRegs;
  r[3] = kVmGlobalAddress;
  r[4] = plan.blockLength;
  r[5] = 0;  // first use of the definition
  for (int i = 0; i < 7; i++)
    if (plan.regMask & (1 << i)) r[i] = plan.regs[i];
  const u64 written = entryPos + plan.outputStart;
  // Set after the record's registers, so the position wins over any value in the plan. It counts
  // original bytes, the same base that EmitOne passes to the encoders.
  r[6] = u32(written);
  if (!pending.globalBytes.SetSize(kVmFixedGlobalSize)) MemoryErrorExit();
  u8* g = pending.globalBytes.data;
  memset(g, 0, kVmFixedGlobalSize);
  // The programs read these copies as well: kChannelDelta counts its channels down in the first
  // one. They must be written after the registers have their final values.
  for (int i = 0; i < 7; i++) PutLe32(g + 4 * i, r[i]);
  PutLe32(g + kVmGlobalBlockLength, plan.blockLength);
  PutLe32(g + kVmGlobalWrittenLow, u32(written));
  PutLe32(g + kVmGlobalWrittenHigh, u32(written >> 32));
  PutLe32(g + kVmGlobalExecCount, 0);

  vm.AllocMemory();
  vm.LoadMemory(0, filtered.data() + plan.blockStart, plan.blockLength);
  vm.RunProgram(pending);
  return std::vector<u8>(pending.resultData, pending.resultData + pending.resultSize);
}

std::vector<FilterGain> MeasureFilterGain(const std::vector<std::string>& paths, FilterCompressFn compress,
                                          void* context, const FilterOptions& options) {
  std::vector<FilterGain> result;
  for (const std::string& path : paths) {
    FILE* f = fopen(path.c_str(), "rb");
    // Files that can't be opened are skipped, so the result may be shorter than paths.
    if (f == nullptr) continue;
    std::vector<u8> data;
    u8 buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    fclose(f);
    FilteredData filtered = PlanFilters(data.data(), data.size(), 0, options);
    FilterGain g;
    g.name = path;
    g.originalSize = data.size();
    // The baseline is the untouched data with an empty block list; the second call gets the
    // filtered bytes with their plans, so the cost of the records can be included.
    g.plainCompressed = compress(data.data(), data.size(), {}, context);
    g.filteredCompressed = compress(filtered.data.data(), filtered.data.size(), filtered.blocks, context);
    g.filterBlocks = filtered.blocks.size();
    result.push_back(g);
  }
  return result;
}
