// The PPM model of PPM blocks (context modelling of order 2 to 64 with
// information inheritance, binary contexts and secondary escape estimation),
// and the carry-less range decoder that drives it.
//
// Interface for the LZ decoder
// ----------------------------
// The model reads its input through a byte source, a type with one member
//
//     u8 NextByte();    // the next input byte; never fails
//
// passed by reference as a template argument, so the call is inlined into the
// model's hot loop. The LZ decoder's source is its aligned byte reader (the
// 32 KiB buffer with its refill), for example
//
//     struct AlignedByteSource {
//       LzDecoder& lz;
//       u8 NextByte() { return lz.ReadAlignedByte(); }
//     };
//
// When the input is exhausted the reader keeps returning buffer bytes, and
// the damage shows up as -1 or in the CRC check. Within one DecodeByte the
// model reads at most a few bytes.
//
//     bool BeginBlock(Source& src, int& ppmEscape);
//         Reads a PPM block header starting with the byte that carries the
//         PPM flag (bit 7), then starts the range decoder (4 bytes). Bits 0-4
//         of the first byte: order code; bit 5: a new model follows (then the
//         next byte is the memory size in MiB minus 1); bit 6: the next byte
//         becomes ppmEscape (unchanged otherwise). Returns false when the
//         header continues a model that does not exist, or gives order 1
//         (which also releases the model memory). A new model with a memory
//         size that cannot be allocated ends the process with the memory
//         error.
//     int DecodeByte(Source& src);
//         The next byte of the block (0..255), or -1 when the data is damaged.
//         Escape handling (ppmEscape followed by a code byte) is the caller's,
//         and so are filter records: their bytes are plain DecodeByte results.
//         After a -1 the model is back where that symbol began, so a later
//         block that continues the model works on a consistent model.
//     void ReleaseMemory();
//         Frees the model memory (also done by the destructor).
//
// A model that fills its memory restarts itself with empty statistics and goes
// on decoding, at the same point where the encoder's model restarted.
//
// The model itself is shared with the encoder of the writing side: both run
// the same state changes in the same order; only the search for the symbol
// differs (by count here, by value there), so the decoding and the encoding
// drivers are the two templates DecodeSymbol and EncodeSymbol below, over any
// range coder with the members they use.
#pragma once

#include "platform/base.h"
#include "unpack/ppm_allocator.h"

#if !VAZ_SMALL_CODE && defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__GNUC__)
#define VAZ_PPM_ALIAS __attribute__((may_alias))
#define VAZ_PPM_INLINE inline __attribute__((always_inline))
#else
#define VAZ_PPM_ALIAS
#define VAZ_PPM_INLINE inline
#endif

// A symbol of a context: 6 bytes, two to a unit. The successor (a context, or
// a position in the text area) sits at offset 2 and is accessed as two halves.
// The model's records overlay each other in the heap (a context with one state
// holds that state in place of its total and its array reference), so they are
// declared as aliasing any other type.
struct VAZ_PPM_ALIAS PpmState {
  u8 symbol;
  u8 freq;
  u16 successorLow;
  u16 successorHigh;
  u32 Successor() const { return u32(successorLow) | (u32(successorHigh) << 16); }
  void SetSuccessor(u32 v) {
    successorLow = u16(v);
    successorHigh = u16(v >> 16);
  }
};
static_assert(sizeof(PpmState) == 6, "a state is 6 bytes");

// A context: one 12-byte unit.
struct VAZ_PPM_ALIAS PpmContext {
  u16 numStats;
  u16 summFreq;  // with numStats == 1: symbol and freq of the one state
  u32 stats;     // with numStats == 1: successor of the one state
  u32 suffix;
  PpmState* OneState() { return reinterpret_cast<PpmState*>(&summFreq); }
};
static_assert(sizeof(PpmContext) == 12, "a context is one unit");

// Secondary escape estimation cell.
struct PpmSee {
  u16 summ;
  u8 shift;
  u8 count;
  u32 Mean() {
    u32 r = u32(summ >> shift);
    summ = u16(summ - r);
    return r + (r == 0);
  }
  void Update() {
    if (shift < 7 && --count == 0) {
      summ = u16(summ * 2);
      count = u8(3 << shift++);
    }
  }
};

// The carry-less range decoder over a byte source.
template <class Source>
class PpmRangeDecoder {
 public:
  static constexpr u32 kTop = 1u << 24;
  static constexpr u32 kBottom = 1u << 15;

  PpmRangeDecoder(u32 lowIn, u32 codeIn, u32 rangeIn, Source& source)
      : low(lowIn), code(codeIn), range(rangeIn), src(source) {}

  // Divides the range by the total of the next decision and returns the
  // quotient r; the symbol whose interval [lo, hi) (in units of the total)
  // holds Offset() / r is the one coded. Comparing Offset() with multiples of
  // r finds it without a second division. r is 0 only for damaged data.
  VAZ_PPM_INLINE u32 Scale(u32 total) { return range /= total; }
  VAZ_PPM_INLINE u32 Offset() const { return code - low; }
  // Removes [lo, lo + size) of the total given to Scale.
  VAZ_PPM_INLINE void Take(u32 lo, u32 size) {
    low += range * lo;
    range *= size;
    Normalize();
  }
  // A binary decision with probability p of 16384 for the predicted symbol;
  // true when it is the predicted symbol.
  VAZ_PPM_INLINE bool TakeBinary(u32 p) {
    range >>= 14;
    // (code - low) / range < p, without the division.
    if (code - low < range * p) {
      range *= p;
      Normalize();
      return true;
    }
    low += range * p;
    range *= 16384 - p;
    Normalize();
    return false;
  }
  VAZ_PPM_INLINE void Normalize() {
    // low + range never passes 2^32 (each interval lies inside the previous
    // one), so a range of 2^24 or more already changes the top byte.
    if (range >= kTop) return;
    for (;;) {
      if ((low ^ (low + range)) >= kTop) {
        if (range >= kBottom) return;
        range = (0 - low) & (kBottom - 1);
      }
      code = (code << 8) | src.NextByte();
      range <<= 8;
      low <<= 8;
    }
  }

  u32 low;
  u32 code;
  u32 range;
  Source& src;
};

// A byte source over a memory block; past the end it returns zeros. `pos`
// counts every byte taken, also those past the end.
struct PpmMemorySource {
  const u8* data;
  size_t size;
  size_t pos;
  PpmMemorySource(const u8* d, size_t n) : data(d), size(n), pos(0) {}
  u8 NextByte() {
    u8 b = pos < size ? data[pos] : 0;
    pos++;
    return b;
  }
};

class PpmModel {
 public:
  static constexpr int kMaxOrder = 64;
  static constexpr u32 kMaxFreq = 124;
  static constexpr u32 kBinScale = 1u << 14;
  static constexpr u32 kInterval = 128;

  PpmModel();
  ~PpmModel();
  PpmModel(const PpmModel&) = delete;
  PpmModel& operator=(const PpmModel&) = delete;

  template <class Source>
  bool BeginBlock(Source& src, int& ppmEscape);
  template <class Source>
  int DecodeByte(Source& src) {
    PpmRangeDecoder<Source> rc(low, code, range, src);
    int c = DecodeSymbol(rc);
    low = rc.low;
    code = rc.code;
    range = rc.range;
    return c;
  }
  void ReleaseMemory();
  // As ReleaseMemory, but the heap is kept for a new model of the same size:
  // a block header must start a new model before symbols decode again.
  void ForgetModel() {
    alloc.SetAside();
    minContext = maxContext = foundState = 0;
  }

  // ---- Shared with the encoder and the tests --------------------------------

  // Starts a fresh model of the given order (2..64) in the memory that the
  // allocator holds (alloc.OpenMemory or alloc.OpenBytes first).
  void StartModel(int order);
  bool HasModel() const { return alloc.memorySize != 0 && minContext != 0; }
  int Order() const { return maxOrder; }
  // Model restarts since the last StartModel (exhaustion of the memory).
  u32 RestartCount() const { return restartCount; }

  // Decodes one symbol with any range decoder offering Scale, Offset, Take
  // and TakeBinary; -1 for damaged data (including an escape out of the root).
  template <class Coder>
  int DecodeSymbol(Coder& rc);
  // Encodes one symbol (0..255), or the escape out of the root for -1, with a
  // range encoder offering Encode(lo, size, total) and EncodeBinary(p, hit).
  template <class Coder>
  void EncodeSymbol(Coder& rc, int symbol);

  PpmAllocator alloc;
  // Set when BeginBlock could not have the memory a header asked for; cleared
  // by the owner.
  bool memoryFailed;
  // Range decoder registers between calls.
  u32 low;
  u32 code;
  u32 range;

 private:
  PpmContext* Ctx(u32 ref) const { return reinterpret_cast<PpmContext*>(alloc.heap + ref); }
  PpmState* St(u32 ref) const { return reinterpret_cast<PpmState*>(alloc.heap + ref); }
  u32 Ref(const void* p) const { return u32(static_cast<const u8*>(p) - alloc.heap); }
  // A reference to a context or state array the model may read: above the
  // text and not beyond the heap end.
  bool InModel(u32 ref) const { return ref - alloc.textEnd - 1 < alloc.heapEnd - alloc.textEnd; }
  // A state array of n states that the model may read.
  bool ArrayInModel(u32 ref, u32 n) const {
    return InModel(ref) && ref + n * 6 <= alloc.memorySize;
  }

  void RestartModel();
  // Starts the masks of an escape chain: every symbol is a candidate.
  void OpenMask() { __builtin_memset(charMask, 0xFF, sizeof charMask); }
  void Rescale();
  void UpdateModel();
  u32 CreateSuccessors(bool skip);

  u16* BinaryProbability(PpmContext* mc, PpmState* rs) {
    hiBitsFlag = hb2Flag[St(foundState)->symbol];
    PpmContext* suffix = Ctx(mc->suffix);
    return &binSumm[rs->freq - 1][prevSuccess + ns2bsIndx[suffix->numStats - 1] +
                                  hiBitsFlag + 2 * hb2Flag[rs->symbol] +
                                  ((u32(runLength) >> 26) & 0x20)];
  }
  void BinaryHit(PpmState* rs, u16* prob) {
    u32 p = *prob;
    *prob = u16(p + kInterval - ((p + 32) >> 7));
    rs->freq = u8(rs->freq + (rs->freq < 128));
    foundState = Ref(rs);
    prevSuccess = 1;
    runLength++;
  }
  void BinaryEscape(PpmState* rs, u16* prob) {
    u32 p = *prob;
    p -= (p + 32) >> 7;
    *prob = u16(p);
    initEsc = kExpEscape[p >> 10];
    OpenMask();
    charMask[rs->symbol] = 0;
    numMasked = 1;
    prevSuccess = 0;
    foundState = 0;
  }
  // The first state of a multi-state context was coded.
  void FirstHit(PpmContext* mc, PpmState* s) {
    u32 f = s->freq;
    prevSuccess = 2 * f > mc->summFreq;
    runLength += int(prevSuccess);
    s->freq = u8(f + 4);
    mc->summFreq = u16(mc->summFreq + 4);
    foundState = Ref(s);
    if (f + 4 > kMaxFreq) Rescale();
  }
  // A later state (not the first) of a multi-state context was coded.
  void Update1(PpmContext* mc, PpmState* s) {
    s->freq = u8(s->freq + 4);
    mc->summFreq = u16(mc->summFreq + 4);
    if (s[0].freq > s[-1].freq) {
      PpmState t = s[0];
      s[0] = s[-1];
      s[-1] = t;
      s--;
      foundState = Ref(s);
      if (s->freq > kMaxFreq) Rescale();
    } else {
      foundState = Ref(s);
    }
  }
  // A state of a masked context was coded.
  void Update2(PpmContext* mc, PpmState* s) {
    s->freq = u8(s->freq + 4);
    mc->summFreq = u16(mc->summFreq + 4);
    foundState = Ref(s);
    if (s->freq > kMaxFreq) Rescale();
    runLength = initRL;
  }
  PpmSee* MakeEscFreq(PpmContext* mc, u32 diff, u32& escFreq) {
    u32 n = mc->numStats;
    if (n != 256) {
      PpmSee* see = &seeContexts[ns2Indx[diff - 1]]
                                [(diff < u32(Ctx(mc->suffix)->numStats) - n) +
                                 2 * (mc->summFreq < 11 * n) + 4 * (numMasked > diff) + hiBitsFlag];
      escFreq = see->Mean();
      return see;
    }
    escFreq = 1;
    return &dummySee;
  }
  // After the symbol: go to its successor at full order, or update the model.
  void AfterSymbol() {
    PpmState* fs = St(foundState);
    u32 succ = fs->Successor();
    if (orderFall == 0 && succ > alloc.textEnd) {
      minContext = maxContext = succ;
#if !VAZ_SMALL_CODE
    } else if (orderFall != 0 && maxContext == minContext && succ > alloc.textEnd + 1 &&
               alloc.textEnd + 1 < alloc.unitsStart) {
      // The common update, inline: the symbol was found without an escape
      // and its successor is a context. The suffix gains frequency, the text
      // the symbol, and the model moves one order closer to full.
      __builtin_prefetch(alloc.heap + succ);
      UpdateSuffix(Ctx(minContext), fs->symbol, fs->freq);
      alloc.heap[alloc.textEnd++] = fs->symbol;
      orderFall--;
      minContext = maxContext = succ;
#endif
    } else {
      // The successor is usually the next context; its load overlaps the
      // update.
      __builtin_prefetch(alloc.heap + succ);
      UpdateModel();
    }
  }
  // The state of sym among the states from s on; sym must be among them.
  static VAZ_PPM_INLINE PpmState* FindSymbol(PpmState* s, u32 sym) {
#if !VAZ_SMALL_CODE && defined(__SSE2__)
    // Three states (6 bytes each) per 16-byte compare. A load reaches at most
    // 10 bytes past the last state, which the slack past the top covers.
    const __m128i want = _mm_set1_epi8(char(sym));
    for (;;) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      u32 m = u32(_mm_movemask_epi8(_mm_cmpeq_epi8(v, want))) & 0x1041u;
      if (m != 0) return s + ((u32(__builtin_ctz(m)) * 43u) >> 8);
      s += 3;
    }
#else
    while (s->symbol != sym) s++;
    return s;
#endif
  }
  // The found symbol's state in the suffix of mc gains frequency when the
  // symbol is still rare in mc (f: its frequency there).
  VAZ_PPM_INLINE void UpdateSuffix(PpmContext* mc, u32 sym, u32 f) {
    if (f >= kMaxFreq / 4 || mc->suffix == 0) return;
    PpmContext* c = Ctx(mc->suffix);
    if (c->numStats != 1) {
      PpmState* s = St(c->stats);
      if (s->symbol != sym) {
        s = FindSymbol(s + 1, sym);
        if (s[0].freq >= s[-1].freq) {
          PpmState t = s[0];
          s[0] = s[-1];
          s[-1] = t;
          s--;
        }
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq = u8(s->freq + 2);
        c->summFreq = u16(c->summFreq + 2);
      }
    } else {
      PpmState* s = c->OneState();
      if (s->freq < 32) s->freq++;
    }
  }
  // Puts the model back where the failed symbol began, so that a block that
  // continues the model after damaged data works on a consistent model.
  int FailSymbol(int savedOrderFall, u32 savedFound) {
    minContext = maxContext;
    orderFall = savedOrderFall;
    foundState = savedFound;
    return -1;
  }

  static const u8 kExpEscape[16];

  u32 minContext;
  u32 maxContext;
  u32 foundState;
  int orderFall;
  int runLength;
  int initRL;
  int maxOrder;
  u32 prevSuccess;
  u32 hiBitsFlag;
  u32 initEsc;
  u32 numMasked;
  u32 restartCount;
  // During an escape chain: 0xFF for a symbol still to be considered, 0 for
  // one that an escape has excluded.
  u8 charMask[256];
  u8 ns2Indx[256];
  u8 ns2bsIndx[256];
  u8 hb2Flag[256];
  PpmSee dummySee;
  PpmSee seeContexts[25][16];
  u16 binSumm[128][64];
};

template <class Source>
bool PpmModel::BeginBlock(Source& src, int& ppmEscape) {
  u32 flags = src.NextByte();
  bool newModel = (flags & 0x20) != 0;
  u32 mib = 0;
  if (newModel)
    mib = u32(src.NextByte()) + 1;
  else if (alloc.memorySize == 0)
    return false;
  if (flags & 0x40) ppmEscape = src.NextByte();
  low = 0;
  range = 0xFFFFFFFFu;
  code = 0;
  for (int i = 0; i < 4; i++) code = (code << 8) | src.NextByte();
  if (newModel) {
    int order = int(flags & 0x1F) + 1;
    if (order > 16) order = 16 + (order - 16) * 3;
    if (order == 1) {
      ReleaseMemory();
      return false;
    }
    if (!alloc.OpenMemory(mib)) {
      memoryFailed = true;
      return false;
    }
    StartModel(order);
  }
  return minContext != 0;
}

// Inlined into each caller for speed; the size-built module keeps one copy
// that both callers share.
#if VAZ_SMALL_CODE
#define VAZ_PPM_SYMBOL_INLINE inline
#else
#define VAZ_PPM_SYMBOL_INLINE VAZ_PPM_INLINE
#endif
template <class Coder>
VAZ_PPM_SYMBOL_INLINE int PpmModel::DecodeSymbol(Coder& rc) {
  const int savedOrderFall = orderFall;
  const u32 savedFound = foundState;
  if (VAZ_UNLIKELY(!InModel(minContext))) return FailSymbol(savedOrderFall, savedFound);
  PpmContext* mc = Ctx(minContext);
  if (mc->numStats != 1) {
    u32 n = mc->numStats;
    if (VAZ_UNLIKELY(!ArrayInModel(mc->stats, n))) return FailSymbol(savedOrderFall, savedFound);
    PpmState* s = St(mc->stats);
    // The most probable state's successor is usually the next context: start
    // loading it while the divisions run.
    __builtin_prefetch(alloc.heap + s->Successor());
    u32 total = mc->summFreq;
    u32 r = rc.Scale(total);
    u32 x = rc.Offset();
    u32 hi = s->freq;
    if (x < hi * r) {
      rc.Take(0, hi);
      FirstHit(mc, s);
      goto found;
    }
    // A count at or above the total is damage (r = 0 included).
    if (VAZ_UNLIKELY(r == 0 || x >= total * r)) return FailSymbol(savedOrderFall, savedFound);
    prevSuccess = 0;
    for (u32 i = n - 1, hiR = hi * r; i != 0; i--) {
      s++;
      u32 f = s->freq;
      hiR += f * r;
      if (x < hiR) {
        rc.Take(hi, f);
        Update1(mc, s);
        goto found;
      }
      hi += f;
    }
    if (VAZ_UNLIKELY(foundState == 0)) return FailSymbol(savedOrderFall, savedFound);
    hiBitsFlag = hb2Flag[St(foundState)->symbol];
    rc.Take(hi, total - hi);
    OpenMask();
    for (PpmState* p = St(mc->stats); p <= s; p++) charMask[p->symbol] = 0;
    numMasked = n;
    foundState = 0;
  } else {
    PpmState* rs = mc->OneState();
    __builtin_prefetch(alloc.heap + rs->Successor());
    u16* prob = BinaryProbability(mc, rs);
    if (rc.TakeBinary(*prob)) {
      BinaryHit(rs, prob);
      goto found;
    }
    BinaryEscape(rs, prob);
  }

  for (;;) {
    do {
      orderFall++;
      minContext = mc->suffix;
      if (VAZ_UNLIKELY(!InModel(minContext))) return FailSymbol(savedOrderFall, savedFound);
      mc = Ctx(minContext);
    } while (mc->numStats == numMasked);

    u32 n = mc->numStats;
    if (VAZ_UNLIKELY(n < numMasked || n > 256 || !ArrayInModel(mc->stats, n)))
      return FailSymbol(savedOrderFall, savedFound);
    u32 diff = n - numMasked;
    u32 escFreq;
    PpmSee* see = MakeEscFreq(mc, diff, escFreq);

    // One pass over the array, two states (one unit) at a time, collects the
    // states not masked yet and sums their frequencies without branches (a
    // masked state's mask byte is 0: it is stored but not counted, and the
    // next state overwrites it).
    PpmState* p = St(mc->stats);
    PpmState* ps[256];
    u32 hi = 0;
    u32 count = 0;
#if VAZ_SMALL_CODE
    for (u32 i = n; i != 0; i--, p++) {
      const u32 k = charMask[p->symbol];
      ps[count] = p;
      count += k & 1;
      hi += p->freq & k;
    }
#else
    for (u32 i = n >> 1; i != 0; i--, p += 2) {
      const u32 k0 = charMask[p[0].symbol];
      const u32 k1 = charMask[p[1].symbol];
      ps[count] = p;
      count += k0 & 1;
      ps[count] = p + 1;
      count += k1 & 1;
      hi += (p[0].freq & k0) + (p[1].freq & k1);
    }
    if (n & 1) {
      const u32 k = charMask[p->symbol];
      ps[count] = p;
      count += k & 1;
      hi += p->freq & k;
    }
#endif
    u32 total = hi + escFreq;
    u32 r = rc.Scale(total);
    u32 x = rc.Offset();
    if (VAZ_UNLIKELY(r == 0 || x >= total * r)) return FailSymbol(savedOrderFall, savedFound);
    if (x < hi * r) {
      PpmState** pp = ps;
      u32 cum = (*pp)->freq;
      while (cum * r <= x) cum += (*++pp)->freq;
      PpmState* p = *pp;
      rc.Take(cum - p->freq, p->freq);
      see->Update();
      Update2(mc, p);
      goto found;
    }
    rc.Take(hi, escFreq);
    see->summ = u16(see->summ + total);
    for (u32 k = 0; k < count; k++) charMask[ps[k]->symbol] = 0;
    numMasked = n;
  }

found:
  int symbol = St(foundState)->symbol;
  AfterSymbol();
  return symbol;
}

template <class Coder>
void PpmModel::EncodeSymbol(Coder& rc, int symbol) {
  PpmContext* mc = Ctx(minContext);
  if (mc->numStats != 1) {
    PpmState* s = St(mc->stats);
    u32 total = mc->summFreq;
    if (s->symbol == symbol) {
      rc.Encode(0, s->freq, total);
      FirstHit(mc, s);
      AfterSymbol();
      return;
    }
    prevSuccess = 0;
    u32 hi = s->freq;
    for (u32 i = mc->numStats - 1u; i != 0; i--) {
      s++;
      if (s->symbol == symbol) {
        rc.Encode(hi, s->freq, total);
        Update1(mc, s);
        AfterSymbol();
        return;
      }
      hi += s->freq;
    }
    hiBitsFlag = hb2Flag[St(foundState)->symbol];
    rc.Encode(hi, total - hi, total);
    OpenMask();
    for (PpmState* p = St(mc->stats); p <= s; p++) charMask[p->symbol] = 0;
    numMasked = mc->numStats;
    foundState = 0;
  } else {
    PpmState* rs = mc->OneState();
    u16* prob = BinaryProbability(mc, rs);
    if (rs->symbol == symbol) {
      rc.EncodeBinary(*prob, true);
      BinaryHit(rs, prob);
      AfterSymbol();
      return;
    }
    rc.EncodeBinary(*prob, false);
    BinaryEscape(rs, prob);
  }

  for (;;) {
    do {
      orderFall++;
      if (mc->suffix == 0) return;  // the escape out of the root (symbol -1)
      minContext = mc->suffix;
      mc = Ctx(minContext);
    } while (mc->numStats == numMasked);

    u32 n = mc->numStats;
    u32 diff = n - numMasked;
    u32 escFreq;
    PpmSee* see = MakeEscFreq(mc, diff, escFreq);
    PpmState* p = St(mc->stats);
    PpmState* hit = nullptr;
    u32 below = 0;
    u32 hi = 0;
    for (u32 k = 0; k < diff; k++) {
      while (charMask[p->symbol] == 0) p++;
      if (p->symbol == symbol) {
        hit = p;
        below = hi;
      }
      hi += p->freq;
      p++;
    }
    u32 total = hi + escFreq;
    if (hit != nullptr) {
      rc.Encode(below, hit->freq, total);
      see->Update();
      Update2(mc, hit);
      AfterSymbol();
      return;
    }
    rc.Encode(hi, escFreq, total);
    see->summ = u16(see->summ + total);
    p = St(mc->stats);
    for (u32 k = 0; k < diff; k++) {
      while (charMask[p->symbol] == 0) p++;
      charMask[p->symbol] = 0;
      p++;
    }
    numMasked = n;
  }
}
