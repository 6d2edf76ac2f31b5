/*
 * Runs known filter programs as native code. FindStandardFilter recognises a program by its length
 * and CRC, and RunStandardFilter applies the routine for a type to the block at the start of the
 * VM memory. The x86 and Itanium routines rewrite the block in place. The delta, RGB, audio and
 * case routines write their output straight after it and store its position in the global area; a
 * parameter they cannot use sets that position to 0.
 */
#include "unpack/standard_filters.h"

#include "crypto/crc32.h"
#include "unpack/filter_vm.h"

const StandardFilterEntry kStandardFilterTable[7] = {
    {53, 0xAD576887u, kFilterX86Call},     {57, 0x3CD7E57Eu, kFilterX86CallJump},
    {120, 0x3769893Fu, kFilterItaniumBranch}, {29, 0x0E06077Du, kFilterChannelDelta},
    {149, 0x1C2C5DC8u, kFilterRgbPredict},  {216, 0xBC85E701u, kFilterAudioPredict},
    {40, 0x46B9C560u, kFilterCaseRestore},
};

StandardFilterType FindStandardFilter(const u8* code, u32 size) {
  bool lengthMatches = false;
  for (const StandardFilterEntry& e : kStandardFilterTable) lengthMatches |= e.length == size;
  if (!lengthMatches) return kFilterNone;
  const u32 crc = Crc32(code, size);
  for (const StandardFilterEntry& e : kStandardFilterTable)
    if (e.length == size && e.crc == crc) return e.type;
  return kFilterNone;
}

namespace {

// Block limits of the filters that work in place and of those that write
// their output after the block.
constexpr i32 kInPlaceLimit = i32(kVmGlobalAddress);
// Input and output lie one after the other below the global area, so each gets at most half.
constexpr i32 kCopyLimit = i32(kVmGlobalAddress / 2);

inline u8* Global(u8* memory) { return memory + kVmGlobalAddress; }

inline i32 Abs(i32 v) { return v < 0 ? -v : v; }

void X86Filter(u8* m, u32 n, u32 fileOffset, u8 secondMarker) {
  const i32 len = i32(n);
  if (len >= kInPlaceLimit) return;
  // A marker in the last four bytes is not examined; signed, so that a block
  // shorter than 5 bytes is left alone.
  const i64 end = i64(len) - 4;
  for (i64 p = 0; p < end;) {
    const u8 b = m[p++];
    if (b != 0xE8 && b != secondMarker) continue;
    const u32 o = u32(p) + fileOffset;
    const i32 a = i32(GetLe32(m + p));
    // Turns an absolute target into a relative one: with o 0x1000, an operand of 0x1500 becomes
    // 0x500, and -0x10 becomes 0xFFFFF0. Other operands stay as they are.
    if (a < 0) {
      if (i32(u32(a) + o) >= 0) PutLe32(m + p, u32(a) + 0x1000000u);
    } else if (a < 0x1000000) {
      PutLe32(m + p, u32(a) - o);
    }
    p += 4;
  }
}

const u8 kItaniumMasks[16] = {4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

}  // namespace

u32 GetBitField(const u8* data, u32 pos, u32 count) {
  const u32 x = GetLe32(data + pos / 8);
  const u32 mask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  return (x >> (pos & 7)) & mask;
}

void SetBitField(u8* data, u32 value, u32 pos, u32 count) {
  u8* p = data + pos / 8;
  const u32 shift = pos & 7;
  const u32 field = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  u32 mask = ~(field << shift);
  value <<= shift;
  for (int k = 0; k < 4; k++) {
    p[k] = u8((p[k] & mask) | value);
    // Ones enter from the top so that bits beyond the field are kept. The value is not masked, so
    // the caller must pass one that fits in count bits.
    mask = (mask >> 8) | 0xFF000000u;
    value >>= 8;
  }
}

void X86Call(u8* memory, u32 n, u32 fileOffset) { X86Filter(memory, n, fileOffset, 0xE8); }

void X86CallJump(u8* memory, u32 n, u32 fileOffset) { X86Filter(memory, n, fileOffset, 0xE9); }

void ItaniumBranch(u8* m, u32 n, u32 fileOffset) {
  const i32 len = i32(n);
  if (len >= kInPlaceLimit) return;
  u32 f = fileOffset >> 4;
  // A bundle is converted only while 22 bytes remain from its start (the bit
  // fields read up to 19 bytes into it).
  const i64 end = i64(len) - 21;
  for (i64 p = 0; p < end; p += 16) {
    u8* bundle = m + p;
    const i32 t = i32(bundle[0] & 0x1F) - 16;
    if (t >= 0) {
      const u32 mask = kItaniumMasks[t];
      for (u32 i = 0; i < 3; i++) {
        if (((mask >> i) & 1) == 0) continue;
        // The three 41-bit slots follow a 5-bit field, so they begin at bits 5, 46 and 87.
        const u32 s = i * 41 + 5;
        if (GetBitField(bundle, s + 37, 4) != 5) continue;
        const u32 v = GetBitField(bundle, s + 13, 20);
        // Turns an absolute bundle number into a distance modulo 2^20: 5 seen from bundle 7
        // becomes 0xFFFFE.
        SetBitField(bundle, (v - f) & 0xFFFFF, s + 13, 20);
      }
    }
    f++;
  }
}

void ChannelDelta(u8* m, u32 n, u32 channels) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  const i32 c = i32(channels);
  if (c <= 0) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  // Channels beyond the block length have no bytes.
  const u32 used = u32(c) < n ? u32(c) : n;
  u32 src = 0;
  for (u32 k = 0; k < used; k++) {
    u8 prev = 0;
    // The input holds one channel after another and the output interleaves them: with 6 bytes and
    // 2 channels, inputs 0 to 2 go to 6, 8 and 10, the rest to 7, 9 and 11.
    for (u32 d = n + k; d < 2 * n; d += u32(c)) {
      prev = u8(prev - m[src++]);
      m[d] = prev;
    }
  }
}

void RgbPredict(u8* m, u32 n, u32 lineParam, u32 colourPos) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  // Distance back to the byte above. A width of zero or below would read bytes
  // not yet produced, far enough down to leave the memory.
  const i32 w = i32(lineParam - 3);
  const i32 r = i32(colourPos);
  if (w < 1 || r < 0 || r > 2) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  u8* d = m + n;
  u32 src = 0;
  for (u32 k = 0; k < 3; k++) {
    i32 prev = 0;
    for (u32 i = k; i < n; i += 3) {
      const i64 u = i64(i) - w;
      i32 predicted = prev;
      if (u >= 3) {
        const i32 up = d[u], upLeft = d[u - 3];
        // Distances of left, up and upper left from the estimate left + up - upLeft. For 10, 20
        // and 12 the estimate is 18 and the distances are 8, 2 and 6, so up is chosen; a tie
        // prefers left, then up.
        const i32 pa = Abs(up - upLeft), pb = Abs(prev - upLeft), pc = Abs(prev + up - 2 * upLeft);
        if (pa <= pb && pa <= pc)
          predicted = prev;
        else if (pb <= pc)
          predicted = up;
        else
          predicted = upLeft;
      }
      prev = (predicted - m[src++]) & 0xFF;
      d[i] = u8(prev);
    }
  }
  // Must wait until all three planes are done, because the prediction uses the values before the
  // middle byte is added.
  for (i64 i = r; i < i64(len) - 2; i += 3) {
    const u8 g = d[i + 1];
    d[i] = u8(d[i] + g);
    d[i + 2] = u8(d[i + 2] + g);
  }
}

void AudioPredict(u8* m, u32 n, u32 channels) {
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  const i32 c = i32(channels);
  if (c <= 0) {
    PutLe32(Global(m) + kVmGlobalBlockPos, 0);
    return;
  }
  const u32 used = u32(c) < n ? u32(c) : n;
  u8* out = m + n;
  u32 src = 0;
  for (u32 k = 0; k < used; k++) {
    u32 prev = 0, count = 0;
    i32 prevDelta = 0, d1 = 0, d2 = 0, d3 = 0, k1 = 0, k2 = 0, k3 = 0;
    u32 e[7] = {0, 0, 0, 0, 0, 0, 0};
    for (u32 i = k; i < n; i += u32(c)) {
      d3 = d2;
      d2 = prevDelta - d1;
      d1 = prevDelta;
      // The weights count in eighths: prev 100, k1 2 and d1 4 give 808, which predicts 101.
      const u32 sum = 8 * prev + u32(k1 * d1) + u32(k2 * d2) + u32(k3 * d3);
      const i32 p = i32((sum >> 3) & 0xFF);
      const u32 x = m[src++];
      const i32 r = p - i32(x);
      out[i] = u8(r);
      prevDelta = i8(u8(r - i32(prev)));
      prev = u8(r);
      const i32 t = i32(i8(x)) * 8;
      // Scaled by 8 like the prediction, these sums compare the residual as it is with what it
      // would be had one weight been one lower or higher.
      e[0] += u32(Abs(t));
      e[1] += u32(Abs(t - d1));
      e[2] += u32(Abs(t + d1));
      e[3] += u32(Abs(t - d2));
      e[4] += u32(Abs(t + d2));
      e[5] += u32(Abs(t - d3));
      e[6] += u32(Abs(t + d3));
      // Also true for the first sample. At most one weight moves, by one step; a tie with e[0]
      // changes none, and the limits keep the weights within -17 to 16.
      if ((count & 31) == 0) {
        u32 best = 0;
        for (u32 j = 1; j < 7; j++)
          if (e[j] < e[best]) best = j;
        for (u32 j = 0; j < 7; j++) e[j] = 0;
        switch (best) {
          case 1: if (k1 >= -16) k1--; break;
          case 2: if (k1 < 16) k1++; break;
          case 3: if (k2 >= -16) k2--; break;
          case 4: if (k2 < 16) k2++; break;
          case 5: if (k3 >= -16) k3--; break;
          case 6: if (k3 < 16) k3++; break;
          default: break;
        }
      }
      count++;
    }
  }
}

void CaseRestore(u8* m, u32 n) {
  const i32 len = i32(n);
  if (len >= kCopyLimit || len < 0) return;
  u32 s = 0, d = n;
  while (s < n) {
    u8 b = m[s++];
    // A 2 marks the next byte: 2 then 'a' gives 'A', and 2 then 2 gives a plain 2. The output can
    // thus be shorter than the block, so its length is stored too.
    if (b == 2) {
      b = m[s++];  // a lone 2 at the end takes the byte after the block
      if (b != 2) b = u8(b - 32);
    }
    m[d++] = b;
  }
  PutLe32(Global(m) + kVmGlobalBlockLength, d - n);
  PutLe32(Global(m) + kVmGlobalBlockPos, n);
}

// regs[4] holds the block length, regs[6] the file offset, and regs[0] and regs[1] the filter's
// own parameters. An unknown type leaves the memory as it is.
void RunStandardFilter(u32 type, u8* memory, const u32* regs) {
  const u32 n = regs[4];
  switch (type) {
    case kFilterX86Call: X86Call(memory, n, regs[6]); break;
    case kFilterX86CallJump: X86CallJump(memory, n, regs[6]); break;
    case kFilterItaniumBranch: ItaniumBranch(memory, n, regs[6]); break;
    case kFilterRgbPredict: RgbPredict(memory, n, regs[0], regs[1]); break;
    case kFilterAudioPredict: AudioPredict(memory, n, regs[0]); break;
    case kFilterChannelDelta: ChannelDelta(memory, n, regs[0]); break;
    case kFilterCaseRestore: CaseRestore(memory, n); break;
    default: break;
  }
}
