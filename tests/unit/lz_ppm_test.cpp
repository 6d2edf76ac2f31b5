// PPM blocks inside the decoder: escape codes, block switches between LZ and
// PPM, the escape byte, filter records, and the flush before long copies.
// The PPM symbols are written one by one through the model's encoder; the
// expected bytes are worked out from the escape rules.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pack/ppm_encoder.h"
#include "support/filter_record.h"
#include "support/lz_memory_decoder.h"
#include "support/lz_script.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

typedef MemoryLzDecoder Harness;

Bytes Str(const char* s) { return Bytes(s, s + strlen(s)); }

const PpmParams kParams = {6, 1};

// Model symbols as they are (escape codes and their bytes).
void Symbols(PpmEncoder& enc, std::initializer_list<int> symbols) {
  for (int s : symbols) enc.EncodeSymbol(u8(s));
}

TEST(LzPpm, EscapeCodes) {
  Bytes packed;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&packed, kParams, true));
  Symbols(enc, {'a', 'b', 2, 1, 'c'});  // escape 1: the escape byte (2) itself
  Symbols(enc, {2, 4, 0, 0, 0, 0});     // 32 bytes from distance 2
  Symbols(enc, {2, 5, 0});              // the last byte 4 times
  Symbols(enc, {2, 9, 'z'});            // an unused code: the escape byte, code dropped
  enc.EndEntry();                       // escape 2
  Bytes want = Str("ab\x02""c");
  for (int k = 0; k < 16; k++) {
    want.push_back(2);
    want.push_back('c');
  }
  want.insert(want.end(), 4, 'c');
  want.push_back(2);
  want.push_back('z');
  Harness h;
  EXPECT_EQ(h.Run(packed, 1000), want);
}

// A decoder cleared for reuse decodes as a fresh one: after a PPM entry, a
// block header that continues the model (and sets escape byte 7) finds no
// model, ends the entry at once and leaves the escape byte alone, the model
// memory kept or not.
TEST(LzPpm, ClearedDecoderHasNoModelToContinue) {
  Bytes first;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&first, kParams, true));
  Symbols(enc, {'a', 'b'});
  enc.EndEntry();
  const Bytes continuing = {0xC0, 0x07, 0x12, 0x34, 0x56, 0x78, 0x9A};
  Harness fresh;
  EXPECT_EQ(fresh.Run(continuing, 10), Bytes());
  Harness reused;
  EXPECT_EQ(reused.Run(first, 2), Str("ab"));
  EXPECT_EQ(reused.result, DecodeResult::kDone);
  reused.decoder->ClearAll();
  EXPECT_EQ(reused.Run(continuing, 10), Bytes());
  EXPECT_EQ(reused.result, fresh.result);
  EXPECT_EQ(reused.decoder->ppmEscape, fresh.decoder->ppmEscape);
  EXPECT_EQ(reused.source.left, fresh.source.left);
  // A new model of the same size takes the kept memory and decodes as before.
  EXPECT_EQ(reused.Run(first, 2), Str("ab"));
  EXPECT_EQ(reused.result, DecodeResult::kDone);
}

TEST(LzPpm, BlocksSwitchBetweenLzAndPpm) {
  // LZ literals, 256 with the new-table bit, a PPM block with its own escape
  // byte 7 (escape 0 ends it), another LZ block.
  LzScript lz1;
  lz1.Header(LzTableSet::Flat());
  for (char c : std::string("lz1")) lz1.Lit(uint8_t(c));
  lz1.mainCode->Put(lz1.w, 256);
  lz1.w.Bit(1);
  lz1.w.Align();
  Bytes packed = lz1.TakeStream();
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&packed, kParams, true, 7));
  Symbols(enc, {'p', 7, 1, 2, 'm'});
  enc.EndBlock();
  LzScript lz2;
  lz2.Header(LzTableSet::Flat());
  for (char c : std::string("lz2")) lz2.Lit(uint8_t(c));
  lz2.EndEntry(false);
  Bytes tail = lz2.TakeStream();
  packed.insert(packed.end(), tail.begin(), tail.end());
  Harness h;
  EXPECT_EQ(h.Run(packed, 1000), Str("lz1p\x07\x02mlz2"));
  EXPECT_EQ(h.decoder->ppmEscape, 7);
}

TEST(LzPpm, EscapeByteAndModelAcrossEntries) {
  Harness h;
  PpmEncoder enc;
  Bytes first;
  ASSERT_TRUE(enc.BeginBlock(&first, kParams, true, 7));
  Symbols(enc, {'a', 7, 1, 2});
  enc.EndEntry();
  EXPECT_EQ(h.Run(first, 100), Str("a\x07\x02"));
  // A solid entry continues the model and the escape byte 7.
  Bytes second;
  ASSERT_TRUE(enc.BeginBlock(&second, kParams, false));
  Symbols(enc, {'b', 7, 1, 2});
  enc.EndEntry();
  EXPECT_EQ(h.Run(second, 100, true), Str("b\x07\x02"));
  // A non-solid entry starts again with escape byte 2.
  PpmEncoder fresh;
  Bytes third;
  ASSERT_TRUE(fresh.BeginBlock(&third, kParams, true));
  Symbols(fresh, {'c', 7, 2, 1});
  fresh.EndEntry();
  EXPECT_EQ(h.Run(third, 100), Str("c\x07\x02"));
}

TEST(LzPpm, HeaderThatContinuesAMissingModelEndsTheEntry) {
  // PPM flag, order code 5, no new-model bit, then the range coder's bytes.
  Bytes packed = {0x85, 0, 0, 0, 0, 0, 0, 0, 0};
  Harness h;
  EXPECT_EQ(h.Run(packed, 100), Bytes());
}

TEST(LzPpm, FilterRecordInPpmBytes) {
  Bytes packed;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&packed, kParams, true));
  FilterRecordBuilder r(FilterRecordBuilder::kBlockLength);
  r.Number(0).Number(5).Code(IncrementFirstProgram());
  Bytes record = r.Bytes();
  enc.EncodeFilterRecord(record.data(), record.size());
  Symbols(enc, {'h', 'e', 'l', 'l', 'o', '!'});
  enc.EndEntry();
  Harness h;
  EXPECT_EQ(h.Run(packed, 100), Str("iello!"));
}

TEST(LzPpm, LongCopyNearTheUndeliveredDataFlushesFirst) {
  // Ten distinct bytes, then copies up to 280 bytes before the window's end,
  // where the undelivered data (all of it, from position 0) begins again. A
  // 287-byte copy there would overwrite the first 7 bytes before they are
  // delivered; the decoder flushes first.
  Bytes packed;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&packed, kParams, true, 0xFF));
  Bytes want;
  for (int k = 0; k < 10; k++) {
    enc.EncodeSymbol(u8('0' + k));
    want.push_back(u8('0' + k));
  }
  auto copy = [&](u32 length, u32 distance) {
    for (u32 k = 0; k < length; k++) want.push_back(want[want.size() - distance]);
  };
  while (want.size() + 287 <= 0x400000 - 280) {
    Symbols(enc, {0xFF, 4, 0, 0, 0, 255});  // 287 bytes from distance 2
    copy(287, 2);
  }
  while (want.size() < 0x400000 - 280) {
    enc.EncodeSymbol('x');
    want.push_back('x');
  }
  Symbols(enc, {0xFF, 4, 0, 0x03, 0xE6, 255});  // 287 bytes from distance 0x3E6 + 2 = 1000
  copy(287, 1000);
  Symbols(enc, {'e', 'n', 'd'});
  want.push_back('e');
  want.push_back('n');
  want.push_back('d');
  enc.EndEntry();
  Harness h;
  Bytes got = h.Run(packed, want.size(), false);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

TEST(LzPpm, LiteralRunsAcrossTheWindowEndAndTheFlushes) {
  // Literal bytes beyond one window's length, so that runs of literals meet
  // the window's end, the flush margin before the undelivered data and its
  // wrap; now and then the escape byte itself (escape, 1) and a short repeat
  // (escape, 5) break a run.
  Bytes packed;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&packed, kParams, true, 0xFF));
  Bytes want;
  u32 x = 12345;
  while (want.size() < 0x400000 + 70000) {
    x = x * 1103515245u + 12345u;
    const u32 r = (x >> 16) % 1000;
    if (r == 0) {
      Symbols(enc, {0xFF, 1});
      want.push_back(0xFF);
    } else if (r == 1 && !want.empty()) {
      Symbols(enc, {0xFF, 5, 3});  // 7 more of the last byte
      for (int k = 0; k < 7; k++) want.push_back(want.back());
    } else {
      const u8 c = u8('a' + (x >> 24) % 8);
      enc.EncodeSymbol(c);
      want.push_back(c);
    }
  }
  enc.EndEntry();
  Harness h;
  Bytes got = h.Run(packed, want.size(), false);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
}

}  // namespace
