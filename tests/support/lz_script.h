// Test-only writer of LZ block streams, symbol by symbol, with a plain model
// of what a decoder must produce from them.
//
// Each call writes the bits of one item (MSB first, canonical codes from the
// current code lengths) and applies the item's rules to the model: a 4 MiB
// window filled byte by byte with masked positions (zeroed at the start, as a
// fresh decoder's), the four recent distances, the repeated match and the
// low-distance state. The model is written from the rules, not from the
// decoder's code.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "support/bit_writer.h"
#include "unpack/lz_tables.h"

struct LzTableSet {
  std::vector<uint8_t> main = std::vector<uint8_t>(299, 0);
  std::vector<uint8_t> dist = std::vector<uint8_t>(60, 0);
  std::vector<uint8_t> low = std::vector<uint8_t>(17, 0);
  std::vector<uint8_t> rep = std::vector<uint8_t>(28, 0);

  // Every symbol of every table has a code: flat lengths.
  static LzTableSet Flat() {
    LzTableSet t;
    t.main.assign(299, 9);
    t.dist.assign(60, 6);
    t.low.assign(17, 5);
    t.rep.assign(28, 5);
    return t;
  }
  std::vector<uint8_t> Joined() const {
    std::vector<uint8_t> all(main);
    all.insert(all.end(), dist.begin(), dist.end());
    all.insert(all.end(), low.begin(), low.end());
    all.insert(all.end(), rep.begin(), rep.end());
    return all;
  }
  static LzTableSet Split(const std::vector<uint8_t>& all) {
    LzTableSet t;
    t.main.assign(all.begin(), all.begin() + 299);
    t.dist.assign(all.begin() + 299, all.begin() + 359);
    t.low.assign(all.begin() + 359, all.begin() + 376);
    t.rep.assign(all.begin() + 376, all.end());
    return t;
  }
};

class LzScript {
 public:
  static constexpr uint32_t kWin = 0x400000;

  LzScript() : window(kWin, 0), previous(404, 0) {}

  // ---- Stream structure ------------------------------------------------------

  // An LZ block header with the 404 lengths sent through a level code of
  // twenty 5-bit codes, one level symbol per length (no runs). With delta the
  // header keeps the previous lengths and sends differences modulo 16.
  void Header(const LzTableSet& t, bool delta = false) {
    std::vector<uint8_t> all = t.Joined();
    HeaderStart(delta);
    std::vector<uint8_t> levels(20, 5);
    for (uint8_t l : levels) w.Bits(l, 4);
    Codebook level(levels);
    for (size_t i = 0; i < 404; i++) level.Put(w, delta ? (all[i] - previous[i]) & 15 : all[i]);
    UseTables(t);
  }
  // The first two bits of an LZ block header, after byte alignment; the
  // low-distance state restarts with each LZ header.
  void HeaderStart(bool delta) {
    w.Align();
    w.Bit(0);
    w.Bit(delta ? 1 : 0);
    lowLast = 0;
    lowRepeat = 0;
    if (!delta) previous.assign(404, 0);
  }
  // The tables a header has sent (for headers written by hand).
  void UseTables(const LzTableSet& t) {
    tables = t;
    previous = t.Joined();
    mainCode.reset(new Codebook(t.main));
    distCode.reset(new Codebook(t.dist));
    lowCode.reset(new Codebook(t.low));
    repCode.reset(new Codebook(t.rep));
  }
  // 256 and the end-of-entry bits 0, newTables.
  void EndEntry(bool newTables) {
    mainCode->Put(w, 256);
    w.Bit(0);
    w.Bit(newTables ? 1 : 0);
  }
  // 256, bit 1, then a new header.
  void NewTables(const LzTableSet& t, bool delta = false) {
    mainCode->Put(w, 256);
    w.Bit(1);
    Header(t, delta);
  }
  // The next entry starts a new packed stream; the model's window, positions
  // and distances continue (a solid entry) unless Reset is called.
  std::vector<uint8_t> TakeStream() {
    std::vector<uint8_t> bytes = w.bytes;
    w = TestBitWriter();
    return bytes;
  }
  std::vector<uint8_t> TakeOutput() {
    std::vector<uint8_t> o;
    o.swap(out);
    return o;
  }
  // What a non-solid entry resets: positions, distances, repeated match; not
  // the window contents.
  void ResetEntry() {
    pos = 0;
    for (auto& d : dist) d = 0;
    repDist = repLen = 0;
    previous.assign(404, 0);
  }

  // 257 and the bytes of a filter record as 8-bit fields (the model's output
  // is not changed: the test applies the filter's effect).
  void FilterRecord(const std::vector<uint8_t>& record) {
    mainCode->Put(w, 257);
    for (uint8_t b : record) w.Byte(b);
  }

  // ---- Items -----------------------------------------------------------------

  void Lit(uint8_t b) {
    mainCode->Put(w, b);
    Put(b);
  }
  void Short(uint32_t i, uint32_t extra) {
    mainCode->Put(w, 263 + i);
    w.Bits(extra, ShortDistExtra[i]);
    uint32_t d = ShortDistBase[i] + 1 + extra;
    Insert(d);
    repDist = d;
    repLen = 2;
    Copy(2, d);
  }
  void Old(uint32_t k, uint32_t lenSlot, uint32_t extra) {
    mainCode->Put(w, 259 + k);
    repCode->Put(w, lenSlot);
    w.Bits(extra, LengthExtra[lenSlot]);
    uint32_t d = dist[k];
    for (uint32_t j = k; j > 0; j--) dist[j] = dist[j - 1];
    dist[0] = d;
    uint32_t length = LengthBase[lenSlot] + 2 + extra;
    repDist = d;
    repLen = length;
    Copy(length, d);
  }
  void Repeat() {
    mainCode->Put(w, 258);
    if (repLen != 0) Copy(repLen, repDist);
  }
  // 271 + lenSlot; distance slot with its bits: for slots up to 9 all of
  // them in distBits, above that distBits holds the bits above the low four
  // and lowSym (0..16) is written when no low-distance repeat is running.
  void Match(uint32_t lenSlot, uint32_t lenExtra, uint32_t slot, uint32_t distBits, uint32_t lowSym) {
    mainCode->Put(w, 271 + lenSlot);
    w.Bits(lenExtra, LengthExtra[lenSlot]);
    distCode->Put(w, slot);
    uint32_t length = LengthBase[lenSlot] + 3 + lenExtra;
    uint32_t d = DistBase[slot] + 1;
    uint32_t b = DistExtra[slot];
    if (b > 0 && slot <= 9) {
      w.Bits(distBits, b);
      d += distBits;
    } else if (b > 0) {
      if (b > 4) {
        w.Bits(distBits, b - 4);
        d += distBits << 4;
      }
      if (lowRepeat > 0) {
        lowRepeat--;
        d += lowLast;
      } else {
        lowCode->Put(w, lowSym);
        if (lowSym == 16) {
          lowRepeat = 15;
          d += lowLast;
        } else {
          d += lowSym;
          lowLast = lowSym;
        }
      }
    }
    if (d >= 0x2000) length++;
    if (d >= 0x40000) length++;
    Insert(d);
    repDist = d;
    repLen = length;
    Copy(length, d);
  }
  // A 271-298 match with the given length and distance (the symbols are
  // chosen here; no low-distance repeat is started).
  void MatchTo(uint32_t length, uint32_t d) {
    uint32_t slot = 0;
    while (slot + 1 < 60 && DistBase[slot + 1] + 1 <= d) slot++;
    uint32_t offset = d - DistBase[slot] - 1;
    uint32_t bonus = (d >= 0x2000) + (d >= 0x40000);
    uint32_t l = length - bonus - 3;
    uint32_t lenSlot = 0;
    while (lenSlot + 1 < 28 && LengthBase[lenSlot + 1] <= l) lenSlot++;
    uint32_t b = DistExtra[slot];
    if (slot <= 9 || b == 0) {
      Match(lenSlot, l - LengthBase[lenSlot], slot, offset, 0);
    } else {
      uint32_t low = offset & 15;
      if (lowRepeat > 0) low = lowLast;  // the running repeat decides the low bits
      Match(lenSlot, l - LengthBase[lenSlot], slot, offset >> 4, low);
    }
  }

  // ---- Model -----------------------------------------------------------------

  void Put(uint8_t b) {
    window[pos & (kWin - 1)] = b;
    out.push_back(b);
    pos++;
  }
  void Copy(uint32_t length, uint32_t d) {
    for (uint32_t k = 0; k < length; k++) Put(window[(pos - d) & (kWin - 1)]);
  }
  void Insert(uint32_t d) {
    dist[3] = dist[2];
    dist[2] = dist[1];
    dist[1] = dist[0];
    dist[0] = d;
  }

  TestBitWriter w;
  LzTableSet tables;
  std::unique_ptr<Codebook> mainCode, distCode, lowCode, repCode;
  std::vector<uint8_t> window;
  std::vector<uint8_t> out;
  std::vector<uint8_t> previous;
  uint32_t pos = 0;
  uint32_t dist[4] = {};
  uint32_t repDist = 0, repLen = 0;
  uint32_t lowLast = 0;
  int lowRepeat = 0;
};
