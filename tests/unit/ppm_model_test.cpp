// The PPM model and its range coder: known vectors worked out from the
// model's rules, round trips through the encoder, the block header, and
// damaged input.
#include "unpack/ppm_model.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "pack/ppm_encoder.h"
#include "support/ppm_test_data.h"

namespace {

// The model alone, without block header or escapes: `bytes` of memory, the
// given order, each byte one model symbol; -1 adds the escape out of the root.
std::vector<u8> EncodeRaw(const std::vector<u8>& data, int order, u32 bytes, bool endMark,
                          u32* restarts = nullptr) {
  // The memory has to be opened before StartModel, which builds the model inside it. DecodeRaw
  // must be given the same order and byte count, or its model leaves step with this one.
  PpmModel model;
  model.alloc.OpenBytes(bytes);
  model.StartModel(order);
  std::vector<u8> out;
  PpmRangeEncoder rc;
  rc.Start(&out);
  u32 count = 0;
  for (u8 b : data) {
    model.EncodeSymbol(rc, b);
    count += model.RestartCount();
  }
  if (endMark) model.EncodeSymbol(rc, -1);
  rc.Flush();
  // A count of the model restarts after the first start, zero when the memory sufficed for all of
  // the data.
  if (restarts != nullptr) *restarts = model.RestartCount();
  return out;
}

// Decodes n symbols (and one more into *after); the input position after the
// last normalisation goes to *used.
std::vector<u8> DecodeRaw(const std::vector<u8>& packed, int order, u32 bytes, size_t n,
                          size_t* used = nullptr, int* after = nullptr) {
  PpmModel model;
  model.alloc.OpenBytes(bytes);
  model.StartModel(order);
  PpmMemorySource src(packed.data(), packed.size());
  // With no block header to do it, the range decoder is primed by hand: full range, then four
  // bytes, high byte first. For the abracadabra vector, code starts as 0x61037c12.
  model.low = 0;
  model.range = 0xFFFFFFFFu;
  model.code = 0;
  for (int i = 0; i < 4; i++) model.code = (model.code << 8) | src.NextByte();
  std::vector<u8> out;
  for (size_t i = 0; i < n; i++) {
    int c = model.DecodeByte(src);
    // An early escape out of the root leaves the result shorter than n, so the caller's comparison
    // with the input fails.
    if (c < 0) break;
    out.push_back(u8(c));
  }
  // Read before src.pos is taken, so *used then also covers the bytes that this extra symbol
  // pulled in.
  if (after != nullptr) *after = model.DecodeByte(src);
  if (used != nullptr) *used = src.pos;
  return out;
}

std::vector<u8> Bytes(const char* s) { return std::vector<u8>(s, s + strlen(s)); }

// Up to n bytes starting at from, as two-digit hex separated by single spaces. A start past the
// end gives an empty string, and i - from cannot wrap because i begins at from. Each piece needs
// four chars of buf: two digits, a space and the terminator.
std::string Hex(const std::vector<u8>& v, size_t from = 0, size_t n = SIZE_MAX) {
  std::string s;
  char buf[4];
  for (size_t i = from; i < v.size() && i - from < n; i++) {
    snprintf(buf, sizeof buf, "%02x ", v[i]);
    s += buf;
  }
  // Drops the trailing space; the test guards pop_back, which is undefined on an empty string.
  if (!s.empty()) s.pop_back();
  return s;
}

u32 Crc(const std::vector<u8>& v) { return Crc32(v.data(), v.size()); }

TEST(PpmModel, AbracadabraVectors) {
  std::vector<u8> in = Bytes("abracadabra");
  std::vector<u8> plain = EncodeRaw(in, 6, 1 << 20, false);
  EXPECT_EQ(Hex(plain), "61 03 7c 12 0c e5 94 f6 1a e0 00");
  size_t used = 0;
  EXPECT_EQ(DecodeRaw(plain, 6, 1 << 20, in.size(), &used), in);
  // The encoder's flush may leave no byte over that the decoder does not fetch, since whatever
  // follows a block starts at src.pos.
  EXPECT_EQ(used, plain.size());

  // 64 KiB instead of 1 MiB gives the same first seven bytes, as memory size matters only once it
  // runs out. The end mark changes the stream from the eighth byte on.
  std::vector<u8> marked = EncodeRaw(in, 6, 64 << 10, true);
  EXPECT_EQ(Hex(marked), "61 03 7c 12 0c e5 94 fe e1 37 47 00");
  int after = 0;
  EXPECT_EQ(DecodeRaw(marked, 6, 64 << 10, in.size(), &used, &after), in);
  EXPECT_EQ(after, -1) << "the escape out of the root ends the data";
  EXPECT_EQ(used, marked.size());
}

// In these 903 bytes 'd' follows "ab" once and 'c' 300 times. Scaling the counts down can then
// drop 'd' and leave a context with one symbol, which is coded by a different path.
TEST(PpmModel, RescaleDownToBinaryContext) {
  std::vector<u8> in = Bytes("abd");
  for (int i = 0; i < 300; i++) in.insert(in.end(), {'a', 'b', 'c'});
  std::vector<u8> out = EncodeRaw(in, 2, 1 << 20, false);
  EXPECT_EQ(Hex(out), "61 03 6e da 35 21 5f 4c 90 00 00 00");
  EXPECT_EQ(DecodeRaw(out, 2, 1 << 20, in.size()), in);
}

TEST(PpmModel, PseudoRandomVectors) {
  std::vector<u8> in = PpmTestMixed(20000);
  // Pins the generated input first: if the generator changes, the test stops here instead of
  // reporting every vector below as wrong.
  ASSERT_EQ(Crc(in), 0xc34919deu);
  // The sizes, checksums and tails belong to this exact input. Only the 64 KiB case runs out of
  // memory, so it alone covers restarts in the middle of a stream.
  static const struct {
    int order;
    u32 bytes;
    size_t size;
    u32 crc;
    const char* tail;
    u32 restarts;
  } kCases[] = {
      {6, 1 << 20, 10226, 0xe00eab58u, "46 a2 27 ca 69 6b ec 2c", 0},
      {2, 1 << 20, 9836, 0xb9c62b0fu, "63 13 09 a4 08 64 a7 00", 0},
      {4, 65536, 10305, 0x5d2da87au, "2b cd 4d 20 65 bf 63 00", 4},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "order " << c.order << " memory " << c.bytes);
    u32 restarts = 0;
    std::vector<u8> out = EncodeRaw(in, c.order, c.bytes, false, &restarts);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(Crc(out), c.crc);
    // The size check above does not stop the test, so output shorter than eight bytes can get
    // here; without the condition the subtraction would wrap around.
    EXPECT_EQ(Hex(out, out.size() >= 8 ? out.size() - 8 : 0), c.tail);
    EXPECT_EQ(restarts, c.restarts);
    size_t used = 0;
    EXPECT_EQ(DecodeRaw(out, c.order, c.bytes, in.size(), &used), in);
    EXPECT_EQ(used, out.size());
  }
}

// ---- Block headers ----------------------------------------------------------

// The abracadabra stream of the vector test above behind hand-made headers.
std::vector<u8> WithHeader(std::vector<u8> header) {
  // The vector without an end mark, so callers must ask for exactly 11 symbols. It decodes
  // correctly only with a fresh model of order 6.
  std::vector<u8> body = {0x61, 0x03, 0x7c, 0x12, 0x0c, 0xe5, 0x94, 0xf6, 0x1a, 0xe0, 0x00};
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

// Takes the source by reference, so the caller can check src.pos afterwards. A negative symbol
// ends the string early, which shows up as a mismatch.
std::string DecodeAll(PpmModel& model, PpmMemorySource& src, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    int c = model.DecodeByte(src);
    if (c < 0) break;
    s += char(c);
  }
  return s;
}

TEST(PpmBlock, HandMadeHeaderStartsTheModel) {
  // 0xA5: PPM flag, new model, order code 5 (order 6); memory byte 0 (1 MiB).
  std::vector<u8> block = WithHeader({0xA5, 0x00});
  PpmModel model;
  PpmMemorySource src(block.data(), block.size());
  int escape = 2;
  ASSERT_TRUE(model.BeginBlock(src, escape));
  // 0xA5 has bit 6 clear, so the caller's escape byte is left as it was.
  EXPECT_EQ(escape, 2);
  EXPECT_EQ(model.Order(), 6);
  EXPECT_EQ(model.alloc.memorySize, 1u << 20);
  EXPECT_EQ(DecodeAll(model, src, 11), "abracadabra");
  EXPECT_EQ(src.pos, block.size());

  // Bit 6: the byte after the memory byte is the new escape byte; the model
  // hands every symbol back as it is, escape or not.
  block = WithHeader({0xE5, 0x00, 'a'});
  PpmMemorySource src2(block.data(), block.size());
  // The same model object is used again: the new-model flag throws away the statistics of the
  // first block, without which the fresh-model stream would not decode.
  ASSERT_TRUE(model.BeginBlock(src2, escape));
  EXPECT_EQ(escape, 'a');
  EXPECT_EQ(DecodeAll(model, src2, 11), "abracadabra");
}

TEST(PpmBlock, OrderCodesAndMemoryByte) {
  // The low five bits plus one give the order; above 16, each further step counts three. 0xB0
  // holds 16, so 17 becomes 16 + 1 * 3 = 19, and 0xBF holds 31, so 32 becomes 16 + 16 * 3 = 64.
  // The memory byte plus one is the size in MiB, so 0xFF means 256.
  static const struct {
    u8 flags;
    u8 memoryByte;
    int order;  // 0: the header fails
    u32 mib;
  } kCases[] = {
      {0xA1, 0x00, 2, 1},    {0xAF, 0x00, 16, 1}, {0xB0, 0x00, 19, 1},
      {0xB1, 0x00, 22, 1},   {0xBF, 0x01, 64, 2}, {0xA0, 0xFF, 0, 0},
      {0xA5, 0xFF, 6, 256},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "header " << int(c.flags) << " " << int(c.memoryByte));
    // The four zero bytes are what the range decoder reads when it starts.
    std::vector<u8> block = {c.flags, c.memoryByte, 0, 0, 0, 0};
    PpmModel model;
    PpmMemorySource src(block.data(), block.size());
    int escape = 2;
    if (c.order == 0) {
      EXPECT_FALSE(model.BeginBlock(src, escape)) << "order 1 cannot decode";
      EXPECT_EQ(model.alloc.memorySize, 0u);
      continue;
    }
    ASSERT_TRUE(model.BeginBlock(src, escape));
    EXPECT_EQ(model.Order(), c.order);
    EXPECT_EQ(model.alloc.memorySize, c.mib << 20);
  }
}

TEST(PpmBlock, ContinuationNeedsAModel) {
  PpmModel model;
  int escape = 2;
  // 0x80 has bit 5 clear: no new model, and therefore no memory byte, so the coded data follow the
  // header byte directly.
  std::vector<u8> cont = WithHeader({0x80});
  PpmMemorySource none(cont.data(), cont.size());
  EXPECT_FALSE(model.BeginBlock(none, escape));
  EXPECT_EQ(none.pos, 1u) << "only the header byte is read";

  // With a model it restarts only the range decoder and keeps the statistics.
  std::vector<u8> first = WithHeader({0xA5, 0x00});
  PpmMemorySource src(first.data(), first.size());
  ASSERT_TRUE(model.BeginBlock(src, escape));
  EXPECT_EQ(DecodeAll(model, src, 11), "abracadabra");
  PpmMemorySource again(cont.data(), cont.size());
  ASSERT_TRUE(model.BeginBlock(again, escape));
  EXPECT_NE(DecodeAll(model, again, 11), "abracadabra")
      << "the stream was coded for a fresh model";

  // Order 1 releases the memory; a later continuation fails.
  std::vector<u8> release = {0xA0, 0x00, 0, 0, 0, 0};
  PpmMemorySource rel(release.data(), release.size());
  EXPECT_FALSE(model.BeginBlock(rel, escape));
  EXPECT_FALSE(model.HasModel());
  PpmMemorySource late(cont.data(), cont.size());
  EXPECT_FALSE(model.BeginBlock(late, escape));
  EXPECT_EQ(model.DecodeByte(late), -1) << "no model: every byte is damaged";
}

// ---- Escape codes of the LZ decoder ------------------------------------------

TEST(PpmBlock, EscapeSequencesAsTheLzDecoderSeesThem) {
  std::vector<u8> out;
  PpmEncoder enc;
  // The escape byte is 'A' so that a letter in the text collides with it and has to be coded as an
  // escape pair.
  ASSERT_TRUE(enc.BeginBlock(&out, {6, 1}, true, 0x41));
  const u8 text[] = {'x', 'A', 'y'};
  enc.EncodeData(text, 3);                  // 'A' goes as escape, 1
  ASSERT_TRUE(enc.EncodeCopy(2, 32));       // escape, 4, 0, 0, 0, 0
  ASSERT_TRUE(enc.EncodeCopy(1, 4));        // escape, 5, 0
  // The largest values the fields hold: distance is stored less 2 in three bytes, length less 32
  // in one. 0x1000001 - 2 = 0xFFFFFF and 287 - 32 = 255, hence four 0xFF symbols.
  ASSERT_TRUE(enc.EncodeCopy(0x1000001, 287));
  // Both refused copies, one too short and one too far, must leave no symbols behind; the expected
  // list below has none for them.
  EXPECT_FALSE(enc.EncodeCopy(1, 3));
  EXPECT_FALSE(enc.EncodeCopy(0x1000002, 40));
  const u8 record[] = {0x81, 1, 2};  // header byte with body length 2
  enc.EncodeFilterRecord(record, 3);
  enc.EndEntry();
  EXPECT_EQ(out[0], 0xE5) << "PPM, new model, new escape, order 6";
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0x41);

  // The raw symbols.
  PpmModel model;
  PpmMemorySource src(out.data(), out.size());
  int escape = 2;
  ASSERT_TRUE(model.BeginBlock(src, escape));
  EXPECT_EQ(escape, 0x41);
  std::vector<int> symbols;
  // 25 symbols reach up to the escape byte of the entry end; its code, 2, is read separately
  // below.
  for (int i = 0; i < 25; i++) symbols.push_back(model.DecodeByte(src));
  std::vector<int> expect = {'x', 0x41, 1, 'y', 0x41, 4, 0, 0, 0, 0, 0x41, 5, 0,
                             0x41, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 3, 0x81, 1, 2, 0x41};
  EXPECT_EQ(symbols, expect);
  EXPECT_EQ(model.DecodeByte(src), 2);
  EXPECT_EQ(src.pos, out.size()) << "the flush ends exactly where the decoder stops";

  // Interpreted as items.
  PpmModel model2;
  // Reset to show that the reader takes 0x41 from the block header.
  escape = 2;
  PpmEntryResult r = PpmReadEntry(model2, out, escape);
  EXPECT_EQ(r.end, PpmEntryResult::kEntryEnd);
  std::vector<u8> data = {'x', 'A', 'y'};
  // Distance 2 is shorter than the length, so the copy must go byte by byte and read what it has
  // just written: "Ay" repeated 16 times. The copy after it, at distance 1, repeats the last 'y'
  // four times.
  for (int i = 0; i < 32; i++) data.push_back(data[data.size() - 2]);
  for (int i = 0; i < 4; i++) data.push_back(data.back());
  for (int i = 0; i < 287; i++) data.push_back(0);  // far beyond the data decoded so far
  EXPECT_EQ(r.data, data);
  ASSERT_EQ(r.filterRecords.size(), 1u);
  EXPECT_EQ(r.filterRecords[0], std::vector<u8>(record, record + 3));
}

TEST(PpmBlock, BlockEndBeforeAnotherHeader) {
  // PPM data, escape 0, an LZ header; and PPM data, escape 0, a new PPM block.
  std::vector<u8> in = PpmTestText(5000, 7);
  std::vector<u8> out;
  PpmEncoder enc;
  ASSERT_TRUE(enc.BeginBlock(&out, {4, 1}, true));
  enc.EncodeData(in.data(), in.size());
  enc.EndBlock();
  size_t ppmEnd = out.size();
  out.push_back(0x00);  // first byte of an LZ block header (bit 7 clear)
  PpmModel model;
  int escape = 2;
  PpmEntryResult r = PpmReadEntry(model, out, escape);
  // The byte after the block decides the kind of end, but bytesUsed does not include it.
  EXPECT_EQ(r.end, PpmEntryResult::kLzHeader);
  EXPECT_EQ(r.data, in);
  EXPECT_EQ(r.bytesUsed, ppmEnd) << "the LZ header starts right after the PPM bytes";

  // Removes the LZ byte so that the next block, with its own order and memory, follows the first
  // directly in the same buffer.
  out.resize(ppmEnd);
  ASSERT_TRUE(enc.BeginBlock(&out, {16, 2}, true));
  enc.EncodeData(in.data(), 100);
  enc.EndEntry();
  escape = 2;
  // Reads from the start again with the used model; the first header asks for a new model, so
  // nothing carries over from the previous read.
  r = PpmReadEntry(model, out, escape);
  EXPECT_EQ(r.end, PpmEntryResult::kEntryEnd);
  std::vector<u8> both = in;
  both.insert(both.end(), in.begin(), in.begin() + 100);
  EXPECT_EQ(r.data, both);
  EXPECT_EQ(model.Order(), 16);
  EXPECT_EQ(r.bytesUsed, out.size());
}

// ---- Round trips --------------------------------------------------------------

TEST(PpmRoundTrip, OrdersMemoriesAndData) {
  // 0x02 is the escape value the reader starts with, so two of the inputs consist of nothing but
  // bytes that collide with it.
  static const struct {
    const char* name;
    std::vector<u8> data;
  } kInputs[] = {
      {"empty", {}},
      {"one byte", {0x02}},
      {"escape bytes", std::vector<u8>(3000, 0x02)},
      {"text", PpmTestText(200000, 11)},
      {"records", PpmTestRecords(150000, 5)},
      {"random", PpmTestRandom(60000, 3)},
  };
  // Orders on both sides of 16, where the header's order code changes from steps of one to steps
  // of three.
  static const PpmParams kParams[] = {{2, 1}, {6, 1}, {16, 4}, {19, 1}, {64, 16}};
  for (const auto& in : kInputs) {
    for (const auto& p : kParams) {
      SCOPED_TRACE(testing::Message() << in.name << ", order " << p.order << ", " << p.memoryMiB
                                      << " MiB");
      std::vector<u8> packed = PpmPackEntry(in.data.data(), in.data.size(), p);
      // Holds for the empty input too, which still needs a header and an end code.
      ASSERT_FALSE(packed.empty());
      PpmModel model;
      int escape = 2;
      PpmEntryResult r = PpmReadEntry(model, packed, escape);
      EXPECT_EQ(r.end, PpmEntryResult::kEntryEnd);
      EXPECT_TRUE(r.data == in.data) << "decoded data differ";
      EXPECT_EQ(r.bytesUsed, packed.size());
    }
  }
}

TEST(PpmRoundTrip, ModelRestartsOnFullMemory) {
  std::vector<u8> in = PpmTestText(3 << 20, 21);
  for (int order : {6, 16, 64}) {
    SCOPED_TRACE(order);
    PpmEncoder enc;
    std::vector<u8> packed;
    ASSERT_TRUE(enc.BeginBlock(&packed, {order, 1}, true));
    enc.EncodeData(in.data(), in.size());
    // Taken before the end code is written. The decoder's count below includes those symbols, so
    // the two agree only if they cause no restart and both models run out of memory at the same
    // symbols.
    u32 restarts = enc.Model().RestartCount();
    enc.EndEntry();
    EXPECT_GT(restarts, 3u);
    PpmModel model;
    int escape = 2;
    PpmEntryResult r = PpmReadEntry(model, packed, escape);
    EXPECT_EQ(r.end, PpmEntryResult::kEntryEnd);
    EXPECT_TRUE(r.data == in);
    EXPECT_EQ(model.RestartCount(), restarts);
  }
}

TEST(PpmRoundTrip, SolidEntriesContinueTheModel) {
  std::vector<std::vector<u8>> entries = {PpmTestText(40000, 1), PpmTestText(40000, 1),
                                          PpmTestRecords(20000, 2), {}, PpmTestText(30000, 3)};
  entries[3].assign(500, 0x01);
  std::vector<std::vector<u8>> packed = PpmPackSolid(entries, {8, 2});
  ASSERT_EQ(packed.size(), entries.size());
  EXPECT_LT(packed[1].size() * 4, packed[0].size()) << "the repeated entry costs little";
  // Model and escape byte live outside the loop because each later entry continues from the state
  // the previous one left; the entries must be read in order.
  PpmModel model;
  int escape = 2;
  for (size_t i = 0; i < entries.size(); i++) {
    SCOPED_TRACE(i);
    // The mask keeps bit 7 (PPM) and bit 5 (new model): both are set for the first entry, only bit
    // 7 for the rest.
    EXPECT_EQ(packed[i][0] & 0xA0, i == 0 ? 0xA0 : 0x80);
    PpmEntryResult r = PpmReadEntry(model, packed[i], escape);
    EXPECT_EQ(r.end, PpmEntryResult::kEntryEnd);
    EXPECT_TRUE(r.data == entries[i]);
    EXPECT_EQ(r.bytesUsed, packed[i].size());
  }
  // Without the first entry there is no model to continue.
  PpmModel fresh;
  escape = 2;
  EXPECT_EQ(PpmReadEntry(fresh, packed[1], escape).end, PpmEntryResult::kHeaderFailed);
}

TEST(PpmRoundTrip, OrderChoice) {
  // The inverse of the header's order rule: up to 16 the code is order - 1, above that 15 + (order
  // - 16) / 3, so 64 gives 31. Orders between the steps, such as 17 or 32, have no code and give
  // -1.
  EXPECT_EQ(PpmEncoder::OrderCode(2), 1);
  EXPECT_EQ(PpmEncoder::OrderCode(16), 15);
  EXPECT_EQ(PpmEncoder::OrderCode(19), 16);
  EXPECT_EQ(PpmEncoder::OrderCode(64), 31);
  EXPECT_EQ(PpmEncoder::OrderCode(17), -1);
  EXPECT_EQ(PpmEncoder::OrderCode(32), -1);
  // The orders around 32 and 33 that have a code are 31 and 34, so each goes to the closer one.
  // Anything above 64 is held at 64.
  EXPECT_EQ(PpmEncoder::NearestOrder(32), 31);
  EXPECT_EQ(PpmEncoder::NearestOrder(33), 34);
  EXPECT_EQ(PpmEncoder::NearestOrder(17), 16);
  EXPECT_EQ(PpmEncoder::NearestOrder(100), 64);
  std::vector<u8> out;
  PpmEncoder enc;
  EXPECT_FALSE(enc.BeginBlock(&out, {32, 1}, true));
  // The memory byte reaches 255, which stands for 256 MiB, so 257 cannot be written.
  EXPECT_FALSE(enc.BeginBlock(&out, {6, 257}, true));
  EXPECT_FALSE(enc.BeginBlock(&out, {6, 1}, false)) << "no model to continue";
  // A refused block must not leave a partial header in the output.
  EXPECT_TRUE(out.empty());
}

// ---- Damaged input ------------------------------------------------------------

TEST(PpmDamage, DamagedStreamsEndQuietly) {
  std::vector<u8> in = PpmTestText(50000, 9);
  std::vector<u8> packed = PpmPackEntry(in.data(), in.size(), {8, 1});
  // Cut short, bytes flipped, and plain noise after a valid header.
  std::vector<std::vector<u8>> damaged;
  damaged.push_back(std::vector<u8>(packed.begin(), packed.begin() + long(packed.size() / 2)));
  // The size_t cast gives all list elements one type, which the braced list in a range-for needs.
  for (size_t pos : {size_t(10), packed.size() / 3, packed.size() - 10}) {
    std::vector<u8> d = packed;
    // XOR with a nonzero value always changes the byte, so no copy stays intact by chance.
    d[pos] ^= 0x5A;
    damaged.push_back(d);
  }
  std::vector<u8> noise = PpmTestRandom(4000, 77);
  // 0xA7 with memory byte 0 is a valid header for a new model of order 8 with 1 MiB, so the noise
  // gets as far as the symbol decoder.
  noise[0] = 0xA7;
  noise[1] = 0x00;
  damaged.push_back(noise);
  for (size_t i = 0; i < damaged.size(); i++) {
    SCOPED_TRACE(i);
    PpmModel model;
    int escape = 2;
    PpmEntryResult r = PpmReadEntry(model, damaged[i], escape, in.size() + 1000);
    // Damage may still lead to a proper entry end, or leave the data right and lose only the end;
    // what must not happen is both together.
    EXPECT_FALSE(r.end == PpmEntryResult::kEntryEnd && r.data == in);
    // The model stays usable: a continuation block after the damage decodes
    // without fault (into whatever the model now predicts).
    std::vector<u8> cont = noise;
    // Turns the same noise into a continuation block: its second byte is no longer a memory size
    // but the first byte of coded data.
    cont[0] = 0x80;
    r = PpmReadEntry(model, cont, escape, 100000);
    // A failed header here would mean that decoding the damaged data had cost the model its
    // memory.
    EXPECT_NE(r.end, PpmEntryResult::kHeaderFailed);
  }
}

}  // namespace
