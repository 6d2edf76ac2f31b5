#include "unpack/lz_decoder.h"

#include "platform/memory.h"
#include "platform/text.h"

namespace {

// ---- Bit cursor of the item loop ---------------------------------------------
//
// The item loop keeps the stream position in a machine word instead of the
// BitReader's byte and bit positions: the next unread bits sit at the top of
// `bits`, `left` of them are valid, and `p` is the next byte to load. Fill
// loads a whole word at p and ORs it in below the valid bits; the bits below
// `left` that a previous load already placed there are the same stream bits at
// the same place, so the OR keeps them. After Fill at least kFillBits bits are
// valid. Store converts back to bytePos and bitPos, so the rest of the decoder
// (block headers, filter records, end marks) works on the BitReader as usual.
//
// A load reads a word at p, which is at most 7 bytes past the next unread
// byte. Items start with bytePos at most at the end of the valid data (the
// refill check before each item guarantees it), and one item consumes at most
// 8 bytes, so loads stay within the data plus 3 words: inside the reader's
// spare bytes.

#if UINTPTR_MAX > 0xFFFFFFFFu
typedef u64 BitWord;
#else
typedef u32 BitWord;
#endif
constexpr u32 kWordBits = 8 * sizeof(BitWord);
// Fill consumes whole bytes: afterwards at least a word minus one byte is valid.
constexpr u32 kFillBits = kWordBits - 8;
constexpr bool kWideWord = kWordBits >= 64;

// Code and field sizes of one item: codes take at most 15 bits, length slots
// at most 5 extra bits, short matches 6, distance slots below 10 at most 3
// direct bits and the others at most 14 above their low four.
constexpr u32 kMaxCode = 15;
static_assert(3 * sizeof(BitWord) + 8 <= u32(BitReader::kSpareBytes), "cursor loads stay in the spare bytes");
// Refills, 32-bit words: before the main code (which with its 5 or 6 extra
// bits fits), before the distance code, before its direct bits, before the
// low-distance code, and before the code of a repeated length with its bits.
static_assert(kMaxCode + 6 <= kFillBits && kMaxCode + 5 <= kFillBits && 14 <= kFillBits, "32-bit budget");
// Refills, 64-bit words: before the main code, which covers the whole match up
// to the direct distance bits, or a repeated length with its code and bits;
// before the low-distance code. Every item then leaves at least 16 bits, so
// the next main code can be looked up before the refill.
static_assert(!kWideWord || kMaxCode + 5 + kMaxCode + 14 <= kFillBits, "64-bit budget of a match");
static_assert(!kWideWord || kMaxCode + kMaxCode + 5 <= kFillBits, "64-bit budget of an old-distance match");
static_assert(!kWideWord || kFillBits - (kMaxCode + 5 + kMaxCode + 3) >= 16, "bits left after a match");
static_assert(!kWideWord || kFillBits - (kMaxCode + kMaxCode + 5) >= 16, "bits left after an old-distance match");
static_assert(!kWideWord || kFillBits - (kMaxCode + 6) >= 16, "bits left after a literal or short match");

inline BitWord LoadBitWord(const u8* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  BitWord w;
  __builtin_memcpy(&w, p, sizeof w);
  if (kWideWord) return BitWord(__builtin_bswap64(u64(w)));
  return BitWord(__builtin_bswap32(u32(w)));
#else
  BitWord w = 0;
  for (u32 i = 0; i < sizeof(BitWord); i++) w = (w << 8) | p[i];
  return w;
#endif
}

struct BitCursor {
  const u8* base;
  const u8* p;
  BitWord bits;
  u32 left;

  void Start(const u8* buffer, i32 bytePos, i32 bitPos) {
    base = buffer;
    p = buffer + bytePos;
    bits = 0;
    left = 0;
    Fill();
    Skip(u32(bitPos));
  }
  void Fill() {
    bits |= LoadBitWord(p) >> left;
    p += (kWordBits - 1 - left) >> 3;
    left |= kWordBits - 8;
  }
  u32 Peek16() const { return u32(bits >> (kWordBits - 16)); }
  void Skip(u32 n) {
    bits <<= n;
    left -= n;
  }
  // An n-bit field, 0 <= n <= 16.
  u32 Take(u32 n) {
    u32 v = Peek16() >> (16 - n);
    Skip(n);
    return v;
  }
  u32 Symbol(const HuffTable& table) {
    u32 length;
    u32 symbol = table.Decode(Peek16(), length);
    Skip(length);
    return symbol;
  }
  void Store(i32& bytePos, i32& bitPos) const {
    size_t consumed = size_t(p - base) * 8 - left;
    bytePos = i32(consumed >> 3);
    bitPos = i32(consumed & 7);
  }
};

// Distance slots as the item loop reads them: base + 1, the number of bits
// read directly and their shift (slots 10 and up send their low four bits
// through the low-distance table).
struct DistDecodeTables {
  u32 base1[kDistSymbols];
  u8 directBits[kDistSymbols];
  u8 directShift[kDistSymbols];
};
constexpr DistDecodeTables MakeDistDecodeTables() {
  DistDecodeTables t{};
  for (u32 slot = 0; slot < kDistSymbols; slot++) {
    t.base1[slot] = DistBase[slot] + 1;
    u32 b = DistExtra[slot];
    t.directBits[slot] = u8(slot <= 9 ? b : b - 4);
    t.directShift[slot] = u8(slot <= 9 ? 0 : 4);
  }
  return t;
}
constexpr DistDecodeTables kDistDecode = MakeDistDecodeTables();
constexpr u32 kFirstLowDistSlot = 10;

// ---- Match copy --------------------------------------------------------------

// Bytes a copy may write past its end before it puts them back, and the slack
// after the window that makes room for them at the window's end.
constexpr u32 kCopyOverrun = 16;

inline void Copy8(u8* d, const u8* s) { __builtin_memcpy(d, s, 8); }
inline void Copy16(u8* d, const u8* s) { __builtin_memcpy(d, s, 16); }

// The match copy: byte by byte from writePos - distance to writePos, both
// positions modulo the window, so that a distance below the length repeats
// the most recent bytes.
//
// When the destination does not cross the window's end and the source lies
// behind it, the copy goes by words of 16 or 8 bytes (a source at least one
// word behind is final before the copy reaches it) and may write up to 15
// bytes past the match. Those bytes are history still in use (the oldest of
// the window, and what a later entry may read), so they are saved before the
// copy and put back after it; the window has kCopyOverrun bytes of slack for
// the last positions.
inline void CopyInWindow(u8* window, u32 w, u32 length, u32 distance) {
  u32 src = (w - distance) & kWindowMask;
  if (VAZ_LIKELY(w + length <= kWindowSize &&
                 (src < w || (src >= w + length + kCopyOverrun && src + length <= kWindowSize)))) {
    u8* d = window + w;
    const u8* s = window + src;
    u8* end = d + length;
    u8 saved[kCopyOverrun];
    __builtin_memcpy(saved, end, kCopyOverrun);
    // A source ahead of the destination (a distance reaching around the
    // window) does not touch the bytes being written.
    u32 gap = src < w ? w - src : kCopyOverrun;
    if (VAZ_LIKELY(gap >= 16)) {
      do {
        Copy16(d, s);
        d += 16;
        s += 16;
      } while (d < end);
    } else if (gap >= 8) {
      do {
        Copy8(d, s);
        d += 8;
        s += 8;
      } while (d < end);
    } else if (gap == 1) {
      u64 v = u64(*s) * 0x0101010101010101ull;
      do {
        __builtin_memcpy(d, &v, 8);
        d += 8;
      } while (d < end);
    } else {
      for (; d < end; d++, s++) *d = *s;
    }
    __builtin_memcpy(end, saved, kCopyOverrun);
    return;
  }
  for (u32 i = 0; i < length; i++) window[(w + i) & kWindowMask] = window[(src + i) & kWindowMask];
}

}  // namespace

// ---- Life cycle --------------------------------------------------------------

LzDecoder::LzDecoder()
    : slidingWindow(nullptr),
      writePos(0),
      flushedPos(0),
      inputTop(0),
      inputBorder(0),
      repeatDistance(0),
      repeatLength(0),
      lowBitsLast(0),
      lowBitsRepeat(0),
      haveTables(false),
      blockType(kBlockLz),
      ppmEscape(2),
      windowUsed(0),
      expectedSize(0),
      producedSize(0),
      forceCheckedPath(false),
      source(nullptr),
      sink(nullptr),
      stopped(false) {
  for (u32& d : recentDistances) d = 0;
  ClearTables();
}

void LzDecoder::ClearTables() {
  MemFill(previousLengths, 0, sizeof previousLengths);
  // Tables are valid (all symbols 0) before any header was read.
  mainTable.Build(previousLengths, kMainSymbols);
  distTable.Build(previousLengths, kDistSymbols);
  lowDistTable.Build(previousLengths, kLowDistSymbols);
  repLenTable.Build(previousLengths, kRepLenSymbols);
  levelTable.Build(previousLengths, kLevelSymbols);
}

LzDecoder::~LzDecoder() { MemFree(slidingWindow); }

bool LzDecoder::Init() {
  if (!AllocateBuffer()) return false;
  if (slidingWindow == nullptr) {
    // Distances beyond the decoded data read old window contents; a window
    // that starts zeroed makes those reads repeatable and keeps earlier heap
    // contents out of the output.
    slidingWindow = static_cast<u8*>(MemAllocZeroed(kWindowSize + kCopyOverrun));
    if (slidingWindow == nullptr) return false;
    windowUsed = 0;
  }
  ResetState(false);
  return true;
}

void LzDecoder::ClearAll() {
  if (buffer != nullptr) MemFill(buffer, 0, kBufferSize + kSpareBytes);
  if (slidingWindow != nullptr) {
    // Copies put back what they write past a match, so only the written part
    // differs from zero (the slack too once the window was full).
    u32 n = windowUsed >= kWindowSize ? kWindowSize + kCopyOverrun : windowUsed;
    MemFill(slidingWindow, 0, n);
  }
  windowUsed = 0;
  // The model's memory stays: allocating it afresh would cost more than the
  // decoding of most streams.
  ppm.ForgetModel();
  filters.vm.ClearMemory();
  // A header that fails after its lengths leaves the tables as they were: a
  // later solid entry may decode with them.
  ClearTables();
  blockType = kBlockLz;
  lowBitsLast = 0;
  lowBitsRepeat = 0;
  ResetState(false);
}

void LzDecoder::ResetState(bool solid) {
  if (!solid) {
    haveTables = false;
    for (u32& d : recentDistances) d = 0;
    repeatDistance = repeatLength = 0;
    MemFill(previousLengths, 0, sizeof previousLengths);
    writePos = flushedPos = 0;
    ppmEscape = 2;
    filters.ResetFilters();
  }
  bytePos = bitPos = 0;
  producedSize = 0;
  inputTop = inputBorder = 0;
}

DecodeResult LzDecoder::DecodeEntry(ByteSource& from, ByteSink& to, u64 size, u32 method, bool solid) {
  if (slidingWindow == nullptr) return DecodeResult::kOutOfMemory;
  if (method != 29 && method != 36) return DecodeResult::kDamaged;
  source = &from;
  sink = &to;
  expectedSize = size;
  stopped = false;
  ppm.memoryFailed = false;
  filters.ClearMemoryFailure();
  DecodeResult result = RunDecoder(solid);
  source = nullptr;
  sink = nullptr;
  return result;
}

// ---- Input -------------------------------------------------------------------

bool LzDecoder::RefillInput() {
  i32 n = inputTop - bytePos;
  if (n < 0) return false;
  if (bytePos > kBufferSize / 2) {
    if (n > 0) MemMove(buffer, buffer + bytePos, size_t(n));
    bytePos = 0;
    inputTop = n;
  } else {
    n = inputTop;
  }
  i32 got = source != nullptr ? source->Read(buffer + n, (kBufferSize - n) & ~15) : 0;
  if (got > 0) inputTop += got;
  inputBorder = inputTop - kItemMargin;
  return got != -1;
}

u32 LzDecoder::ReadAlignedByteAtEnd() {
  RefillInput();
  // Only a failed refill leaves bytePos this far; the byte is then past the
  // data and its value does not matter, but it must come from the storage.
  if (bytePos >= kBufferSize) return 0;
  return buffer[bytePos++];
}

namespace {

// The PPM model's byte source: the decoder's aligned bytes.
struct PpmInput {
  LzDecoder& decoder;
  u8 NextByte() { return u8(decoder.ReadAlignedByte()); }
};

}  // namespace

// ---- Output ------------------------------------------------------------------

void LzDecoder::DeliverBytes(const u8* data, u32 size) {
  if (producedSize >= expectedSize || size == 0 || stopped) return;
  u64 room = expectedSize - producedSize;
  if (!sink->Write(data, u64(size) < room ? size : u32(room))) stopped = true;
  producedSize += size;
}

void LzDecoder::DeliverRange(u32 start, u32 end) {
  if (end < start) {
    DeliverBytes(slidingWindow + start, kWindowSize - start);
    DeliverBytes(slidingWindow, end);
  } else {
    DeliverBytes(slidingWindow + start, end - start);
  }
}

// Delivers the window from flushedPos to writePos. Pending filters run in
// record order on their blocks as the walk reaches them; their results are
// written whole. A block that is not complete holds back everything from its
// start on. A filter whose block begins beyond the undelivered data (after a
// wrap of the window) is passed over by one flush.
void LzDecoder::FlushWindow() {
  u32 border = flushedPos;
  u32 avail = (writePos - border) & kWindowMask;
  Buffer<FilterEntry*>& pending = filters.pendingFilters;
  for (u32 i = 0; i < pending.size; i++) {
    FilterEntry* f = pending[i];
    if (f == nullptr) continue;
    if (f->afterWrap) {
      f->afterWrap = false;
      continue;
    }
    const u32 start = f->rangeStart;
    const u32 length = f->rangeLength;
    if (((start - border) & kWindowMask) >= avail) continue;
    if (border != start) {
      DeliverRange(border, start);
      border = start;
      avail = (writePos - border) & kWindowMask;
    }
    if (length > avail) {
      for (u32 j = i; j < pending.size; j++) {
        if (pending[j] != nullptr) pending[j]->afterWrap = false;
      }
      flushedPos = border;
      return;
    }
    // The block reaches the machine as one piece, also across the window's
    // end; the machine keeps what fits into its memory.
    const u32 end = (start + length) & kWindowMask;
    if (start < end || end == 0) {
      filters.vm.LoadMemory(0, slidingWindow + start, length);
    } else {
      filters.vm.LoadMemory(0, slidingWindow + start, kWindowSize - start);
      filters.vm.LoadMemory(kWindowSize - start, slidingWindow, end);
    }
    filters.RunFilter(f->program, producedSize);
    u8* result = f->program.resultData;
    u32 resultSize = f->program.resultSize;
    filters.RemovePending(i);
    // Filters recorded for the same block whose input is this result run on
    // it in turn.
    while (i + 1 < pending.size) {
      FilterEntry* next = pending[i + 1];
      if (next == nullptr || next->rangeStart != start || next->rangeLength != resultSize || next->afterWrap) break;
      filters.vm.LoadMemory(0, result, resultSize);
      filters.RunFilter(next->program, producedSize);
      result = next->program.resultData;
      resultSize = next->program.resultSize;
      filters.RemovePending(i + 1);
      i++;
    }
    // A result is written whole when it starts within the declared size;
    // later ones (damaged data only) are counted but not written.
    if (producedSize < expectedSize && resultSize > 0 && !stopped && !sink->Write(result, resultSize))
      stopped = true;
    producedSize += resultSize;
    border = end;
    avail = (writePos - border) & kWindowMask;
  }
  DeliverRange(border, writePos);
  flushedPos = writePos;
}

void LzDecoder::CopyMatch(u32 length, u32 distance) {
  CopyInWindow(slidingWindow, writePos, length, distance);
  writePos += length;
}

// ---- Blocks ------------------------------------------------------------------

bool LzDecoder::ReadBlockHeader() {
  if (bytePos > inputTop - kHeaderMargin && !RefillInput()) return false;
  SkipBits((8 - bitPos) & 7);
  u32 v = PeekBits16();
  if (v & 0x8000) {
    // The model reads its header from this byte on, flag bit included.
    blockType = kBlockPpm;
    PpmInput input{*this};
    return ppm.BeginBlock(input, ppmEscape);
  }
  blockType = kBlockLz;
  lowBitsLast = 0;
  lowBitsRepeat = 0;
  if ((v & 0x4000) == 0) MemFill(previousLengths, 0, sizeof previousLengths);
  SkipBits(2);

  u8 levels[kLevelSymbols];
  for (u32 i = 0; i < kLevelSymbols;) {
    u32 x = ReadBits(4);
    if (x != 15) {
      levels[i++] = u8(x);
      continue;
    }
    u32 zeros = ReadBits(4);
    if (zeros == 0) {
      levels[i++] = 15;
    } else {
      for (zeros += 2; zeros > 0 && i < kLevelSymbols; zeros--) levels[i++] = 0;
    }
  }
  levelTable.Build(levels, kLevelSymbols);

  u8 lengths[kTableLengths];
  for (u32 i = 0; i < kTableLengths;) {
    if (bytePos > inputTop - kLengthCodeMargin && !RefillInput()) return false;
    u32 s = levelTable.DecodeSymbol(*this);
    if (s < 16) {
      lengths[i] = u8((s + previousLengths[i]) & 15);
      i++;
    } else if (s < 18) {
      u32 n = s == 16 ? ReadBits(3) + 3 : ReadBits(7) + 11;
      // A repeat needs a length before it; without one the table is damaged.
      if (i == 0) return false;
      for (; n > 0 && i < kTableLengths; n--, i++) lengths[i] = lengths[i - 1];
    } else {
      u32 n = s == 18 ? ReadBits(3) + 3 : ReadBits(7) + 11;
      for (; n > 0 && i < kTableLengths; n--) lengths[i++] = 0;
    }
  }
  haveTables = true;
  if (bytePos > inputTop) return false;
  mainTable.Build(lengths, kMainSymbols);
  distTable.Build(lengths + kMainSymbols, kDistSymbols);
  lowDistTable.Build(lengths + kMainSymbols + kDistSymbols, kLowDistSymbols);
  repLenTable.Build(lengths + kMainSymbols + kDistSymbols + kLowDistSymbols, kRepLenSymbols);
  MemCopy(previousLengths, lengths, sizeof lengths);
  return true;
}

bool LzDecoder::HandleBlockEnd() {
  u32 v = PeekBits16();
  if (v & 0x8000) {
    SkipBits(1);
    haveTables = false;
    return ReadBlockHeader();
  }
  haveTables = (v & 0x4000) == 0;
  SkipBits(2);
  return false;
}

// A filter record in the LZ bits: the first byte, one or two length bytes when
// its length code asks for them, then the body, all as 8-bit fields at any
// bit position.
bool LzDecoder::ReadFilterRecordLz() {
  u32 first = ReadBits(8);
  u32 length = (first & 7) + 1;
  if (length == 7) {
    length = ReadBits(8) + 7;
  } else if (length == 8) {
    length = ReadBits(16);
  }
  if (!recordBody.SetSize(length)) {
    filters.memoryFailed = true;
    return false;
  }
  for (u32 i = 0; i < length; i++) {
    if (bytePos >= inputTop - 1 && !RefillInput() && i + 1 < length) return false;
    recordBody[i] = u8(ReadBits(8));
  }
  return filters.AddFilter(first, recordBody.data, length, writePos, flushedPos);
}

// A filter record in the PPM bytes: first byte, length bytes, body, each one
// decoded byte.
bool LzDecoder::ReadFilterRecordPpm() {
  PpmInput input{*this};
  int first = ppm.DecodeByte(input);
  if (first < 0) return false;
  u32 length = u32(first & 7) + 1;
  if (length == 7) {
    int b = ppm.DecodeByte(input);
    if (b < 0) return false;
    length = u32(b) + 7;
  } else if (length == 8) {
    int high = ppm.DecodeByte(input);
    if (high < 0) return false;
    int low = ppm.DecodeByte(input);
    if (low < 0) return false;
    length = u32(high) << 8 | u32(low);
  }
  if (!recordBody.SetSize(length)) {
    filters.memoryFailed = true;
    return false;
  }
  for (u32 i = 0; i < length; i++) {
    int b = ppm.DecodeByte(input);
    if (b < 0) return false;
    recordBody[i] = u8(b);
  }
  return filters.AddFilter(u32(first), recordBody.data, length, writePos, flushedPos);
}

// One item of a PPM block: a byte, or the escape byte followed by a code.
bool LzDecoder::DecodePpmItems() {
#if VAZ_SMALL_CODE
  // The size-built module keeps one copy of the model's decoding.
  return DecodePpmItem();
#else
  // Literal bytes as many as the item-start checks of the decoding loop would
  // let through one at a time: none may bring the free bytes before the
  // undelivered data below the flush margin, the run stops at the window's
  // end, and after the byte that moves the input past its border. The range
  // decoder's registers stay in locals for the whole run.
  u32 room = (flushedPos - writePos) & kWindowMask;
  if (room == 0) room = kWindowSize;  // everything delivered
  u32 limit = room > kPpmFlushMargin ? room - kPpmFlushMargin : 0;
  if (limit > kWindowSize - writePos) limit = kWindowSize - writePos;
  if (limit == 0) return DecodePpmItem();
  PpmInput input{*this};
  PpmRangeDecoder<PpmInput> rc(ppm.low, ppm.code, ppm.range, input);
  u8* const out = slidingWindow + writePos;
  const int escape = ppmEscape;
  u32 n = 0;
  int c;
  for (;;) {
    c = ppm.DecodeSymbol(rc);
    if (c < 0 || c == escape) break;
    out[n++] = u8(c);
    if (n == limit || bytePos > inputBorder) break;
  }
  ppm.low = rc.low;
  ppm.code = rc.code;
  ppm.range = rc.range;
  writePos += n;
  if (c < 0) return false;
  return c == escape ? DecodePpmEscape() : true;
#endif
}

bool LzDecoder::DecodePpmItem() {
  PpmInput input{*this};
  int c = ppm.DecodeByte(input);
  if (c < 0) return false;
  if (c != ppmEscape) {
    slidingWindow[writePos++] = u8(c);
    return true;
  }
  return DecodePpmEscape();
}

bool LzDecoder::DecodePpmEscape() {
  PpmInput input{*this};
  const int c = ppmEscape;
  int code = ppm.DecodeByte(input);
  switch (code) {
    case 0:  // another block header follows
      return ReadBlockHeader();
    case 2:  // end of the entry's data
    case -1:
      return false;
    case 3:
      return ReadFilterRecordPpm();
    case 4: {  // copy: three distance bytes (high first), one length byte
      u32 distance = 0;
      for (int k = 0; k < 3; k++) {
        int b = ppm.DecodeByte(input);
        if (b < 0) return false;
        distance = distance << 8 | u32(b);
      }
      int length = ppm.DecodeByte(input);
      if (length < 0) return false;
      CopyMatch(u32(length) + 32, distance + 2);
      return true;
    }
    case 5: {  // repeat of the last byte
      int length = ppm.DecodeByte(input);
      if (length < 0) return false;
      CopyMatch(u32(length) + 4, 1);
      return true;
    }
    default:  // 1, and codes without a meaning: the escape byte itself
      slidingWindow[writePos++] = u8(c);
      return true;
  }
}

bool LzDecoder::DecodeLzItems() {
  u8* const window = slidingWindow;
  u32 w = writePos;
  u32 d0 = recentDistances[0], d1 = recentDistances[1], d2 = recentDistances[2], d3 = recentDistances[3];
  u32 repDist = repeatDistance, repLen = repeatLength;
  u32 lowLast = lowBitsLast;
  i32 lowRepeat = lowBitsRepeat;
  BitCursor cur;
  cur.Start(buffer, bytePos, bitPos);

  // Items after the first run unchecked while their start could trigger
  // neither a refill nor a flush, and while no copy can reach the window's
  // end. Input: the next unread byte is never past cur.p, so cur.p within the
  // border keeps bytePos within it. Output: an item start flushes when
  // 1..259 bytes are free before flushedPos; outLimit stops short of that
  // zone and of the last kMaxLzMatch bytes of the window.
  // Past inEnd the next unread byte may be beyond the border (an address
  // below the buffer when the border is negative, so that every item stops).
  const uintptr_t inEnd = uintptr_t(buffer) + uintptr_t(intptr_t(inputBorder));
  u32 outLimit = kWindowSize - kMaxLzMatch;
  u32 room = (flushedPos - w) & kWindowMask;
  if (forceCheckedPath || (room != 0 && room < kLzFlushMargin)) {
    outLimit = 0;
  } else {
    u32 zone = (flushedPos - (kLzFlushMargin - 1)) & kWindowMask;
    if (zone > w && zone < outLimit) outLimit = zone;
  }

  auto storeState = [&]() {
    cur.Store(bytePos, bitPos);
    writePos = w;
    recentDistances[0] = d0;
    recentDistances[1] = d1;
    recentDistances[2] = d2;
    recentDistances[3] = d3;
    repeatDistance = repDist;
    repeatLength = repLen;
    lowBitsLast = lowLast;
    lowBitsRepeat = lowRepeat;
  };

  for (;;) {
    // With 64-bit words every item leaves at least 16 valid bits, so the main
    // symbol's lookup goes ahead of the refill instead of waiting for it.
    u32 top;
    if (kWideWord) {
      top = cur.Peek16();
      cur.Fill();
    } else {
      cur.Fill();
      top = cur.Peek16();
    }
    u32 codeLength;
    u32 sym = mainTable.Decode(top, codeLength);
    cur.Skip(codeLength);
    if (VAZ_LIKELY(sym < 256)) {
      window[w++] = u8(sym);
    } else if (sym >= kSymbolMatch) {
      u32 i = sym - kSymbolMatch;
      u32 length = LengthBase[i] + 3 + cur.Take(LengthExtra[i]);
      if (!kWideWord) cur.Fill();
      u32 slot = cur.Symbol(distTable);
      if (!kWideWord) cur.Fill();
      u32 d = kDistDecode.base1[slot] + (cur.Take(kDistDecode.directBits[slot]) << kDistDecode.directShift[slot]);
      if (slot >= kFirstLowDistSlot) {
        cur.Fill();
        if (lowRepeat > 0) {
          lowRepeat--;
          d += lowLast;
        } else {
          u32 v = cur.Symbol(lowDistTable);
          if (v == kLowDistRepeat) {
            lowRepeat = kLowDistRepeatCount;
            d += lowLast;
          } else {
            d += v;
            lowLast = v;
          }
        }
      }
      length += u32(d >= kLengthBonusDistance1) + u32(d >= kLengthBonusDistance2);
      d3 = d2;
      d2 = d1;
      d1 = d0;
      d0 = d;
      repDist = d;
      repLen = length;
      CopyInWindow(window, w, length, d);
      w += length;
    } else if (sym >= kSymbolShortMatch) {
      u32 i = sym - kSymbolShortMatch;
      u32 d = ShortDistBase[i] + 1 + cur.Take(ShortDistExtra[i]);
      d3 = d2;
      d2 = d1;
      d1 = d0;
      d0 = d;
      repDist = d;
      repLen = 2;
      CopyInWindow(window, w, 2, d);
      w += 2;
    } else if (sym >= kSymbolOldDistance) {
      u32 d;
      switch (sym - kSymbolOldDistance) {
        case 0:
          d = d0;
          break;
        case 1:
          d = d1;
          d1 = d0;
          break;
        case 2:
          d = d2;
          d2 = d1;
          d1 = d0;
          break;
        default:
          d = d3;
          d3 = d2;
          d2 = d1;
          d1 = d0;
          break;
      }
      d0 = d;
      if (!kWideWord) cur.Fill();
      u32 l = cur.Symbol(repLenTable);
      u32 length = LengthBase[l] + 2 + cur.Take(LengthExtra[l]);
      repDist = d;
      repLen = length;
      CopyInWindow(window, w, length, d);
      w += length;
    } else if (sym == kSymbolRepeatMatch) {
      if (repLen != 0) {
        CopyInWindow(window, w, repLen, repDist);
        w += repLen;
      }
    } else {
      // End of block or filter record: both work on the BitReader state.
      storeState();
      return sym == kSymbolEndOfBlock ? HandleBlockEnd() : ReadFilterRecordLz();
    }
    if (w >= outLimit || uintptr_t(cur.p) > inEnd) break;
  }
  storeState();
  return true;
}

DecodeResult LzDecoder::RunDecoder(bool solid) {
  ResetState(solid);
  if (!RefillInput()) return Finish();
  if ((!solid || !haveTables) && !ReadBlockHeader()) return Finish();
  for (;;) {
    if (writePos > windowUsed) windowUsed = writePos;
    writePos &= kWindowMask;
    if (bytePos > inputBorder && !RefillInput()) break;
    u32 margin = blockType == kBlockPpm ? kPpmFlushMargin : kLzFlushMargin;
    if (((flushedPos - writePos) & kWindowMask) < margin && flushedPos != writePos) {
      FlushWindow();
      if (producedSize > expectedSize || stopped || OutOfMemory()) return Finish();
    }
    bool more = blockType == kBlockPpm ? DecodePpmItems() : DecodeLzItems();
    if (!more) break;
  }
  if (writePos > windowUsed) windowUsed = writePos;
  FlushWindow();
  return Finish();
}

DecodeResult LzDecoder::Finish() {
  if (stopped) return DecodeResult::kStopped;
  if (OutOfMemory()) return DecodeResult::kOutOfMemory;
  return producedSize == expectedSize ? DecodeResult::kDone : DecodeResult::kDamaged;
}
