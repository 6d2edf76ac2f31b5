// The writing side of PPM entries: block headers of new and continued models,
// round trips through the decoder at several orders and memory sizes, solid
// streams that continue the model and that switch between LZ and PPM entries,
// model restarts, the automatic choice between the compressors, archives made
// by the writer and unpacked by the extractor, and vaz a / t / x on a real
// folder tree.
#include <gtest/gtest.h>
#include <stdio.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "extract/extract_options.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/auto_entry_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "support/archive_builder.h"
#include "support/extract_fixtures.h"
#include "support/lz_memory_decoder.h"
#include "support/platform_fixtures.h"
#include "unpack/lz_decoder.h"

namespace {

typedef std::vector<u8> Bytes;

// One decoder kept across entries, fed from memory. The declared size is
// larger than the entry, so an entry must end by its own end code to give
// exactly its bytes.
struct Decoder {
  Bytes Run(const Bytes& packed, size_t size, bool solid) { return lz.Run(packed, size + 4096, solid); }
  MemoryLzDecoder lz;
};

// Text with the statistics of prose: words drawn from a vocabulary with a
// preferred successor for each, in sentences and lines.
Bytes MakeText(size_t size, u32 seed) {
  static const char* kWords[] = {
      "the", "archive", "holds", "files", "and", "folders", "with", "their", "names", "times",
      "of", "a", "module", "that", "extracts", "every", "entry", "into", "destination", "folder",
      "when", "user", "starts", "it", "data", "is", "packed", "by", "context", "model",
      "which", "predicts", "next", "byte", "from", "those", "before", "in", "stream", "order"};
  const u32 n = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  Bytes d;
  u32 w = 0;
  size_t column = 0;
  bool capital = true;
  while (d.size() < size) {
    w = rng() % 4 != 0 ? (w * 7 + 3) % n : rng() % n;
    std::string word = kWords[w];
    if (capital) word[0] = char(word[0] - 'a' + 'A');
    capital = false;
    d.insert(d.end(), word.begin(), word.end());
    column += word.size() + 1;
    if (rng() % 11 == 0) {
      d.push_back('.');
      capital = true;
    }
    if (column > 70) {
      d.push_back('\n');
      column = 0;
    } else {
      d.push_back(' ');
    }
  }
  d.resize(size);
  return d;
}

Bytes MakeRandom(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  for (auto& b : d) b = u8(rng());
  return d;
}

// A few random blocks repeated in a shuffled order: what LZ matches cheaply
// and a context model only learns slowly (tables and repeated sections of
// binaries).
Bytes MakeRepeats(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  std::vector<Bytes> blocks;
  for (int i = 0; i < 6; i++) blocks.push_back(MakeRandom(2000 + 700 * i, seed + 1 + i));
  Bytes d;
  while (d.size() < size) {
    const Bytes& b = blocks[rng() % blocks.size()];
    d.insert(d.end(), b.begin(), b.end());
  }
  d.resize(size);
  return d;
}

// 16-bit stereo samples of two tones with noise, and three byte channels that
// drift slowly: data the LZ encoder's filter choice gives an audio and a
// channel filter.
Bytes MakeAudio(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d;
  for (u32 i = 0; d.size() < size; i++) {
    for (int c = 0; c < 2; c++) {
      int v = int(8000 * sin(i * 0.01 * (c + 1)) + 3000 * sin(i * 0.037)) + int(rng() % 64);
      d.push_back(u8(v));
      d.push_back(u8(v >> 8));
    }
  }
  d.resize(size);
  return d;
}

Bytes MakeChannels(size_t size, u32 seed) {
  std::mt19937 rng(seed);
  Bytes d(size);
  int v[3] = {0, 0, 0};
  for (size_t i = 0; i < size; i++) {
    int c = int(i % 3);
    v[c] += int(rng() % 7) - 3 + c;
    d[i] = u8(v[c]);
  }
  return d;
}

Bytes Encode(EntryEncoder& enc, const Bytes& data, bool solid) {
  return enc.Encode(data.data(), data.size(), solid).packed;
}

// ---- Block headers and round trips -------------------------------------------

// The header of an entry that starts a stream: PPM flag, new-model bit and
// order code, the memory byte, and the escape byte when it is not 2.
TEST(PpmEntryEncoder, NewModelHeaderAndRoundTrip) {
  struct Case {
    int order, mib;
    u8 orderCode;
  } cases[] = {{2, 1, 0x01}, {6, 16, 0x05}, {16, 2, 0x0F}, {19, 3, 0x10}, {22, 1, 0x11}, {64, 8, 0x1F}};
  Bytes text = MakeText(150000, 1);
  // Every byte value but 0x07 occurs, so 0x07 becomes the escape byte.
  Bytes binary = MakeRepeats(60000, 2);
  for (size_t i = 0; i < binary.size(); i++)
    if (binary[i] == 0x07) binary[i] = 0x08;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    PpmEntryEncoder enc(5, false, {c.order, c.mib});
    Bytes packed = Encode(enc, text, false);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(packed[0], 0x80 | 0x20 | c.orderCode);
    EXPECT_EQ(packed[1], u8(c.mib - 1));
    EXPECT_LT(packed.size(), text.size() / 2);
    Decoder dec;
    EXPECT_TRUE(dec.Run(packed, text.size(), false) == text);
    EXPECT_EQ(dec.lz.decoder->ppmEscape, 2);

    packed = Encode(enc, binary, false);
    EXPECT_EQ(packed[0], 0x80 | 0x40 | 0x20 | c.orderCode);
    EXPECT_EQ(packed[1], u8(c.mib - 1));
    EXPECT_EQ(packed[2], 0x07);
    EXPECT_TRUE(dec.Run(packed, binary.size(), false) == binary);
    EXPECT_EQ(dec.lz.decoder->ppmEscape, 7);
  }
  // 256 MiB is the memory byte 0xFF.
  PpmEntryEncoder big(5, false, {6, 256});
  Bytes small = MakeText(2000, 3);
  Bytes packed = Encode(big, small, false);
  EXPECT_EQ(packed[1], 0xFF);
  Decoder dec;
  EXPECT_TRUE(dec.Run(packed, small.size(), false) == small);
}

// Outside a solid archive, data that PPM cannot shrink is stored, and an empty
// entry too; inside one every entry is a PPM block, the empty one as well.
TEST(PpmEntryEncoder, StoresWhatDoesNotShrink) {
  Bytes noise = MakeRandom(5000, 4);
  PpmEntryEncoder plain(3, false, PpmParams());
  EncodedEntry e = plain.Encode(noise.data(), noise.size(), false);
  EXPECT_EQ(e.method, 0x30);
  EXPECT_EQ(e.packed, noise);
  e = plain.Encode(nullptr, 0, false);
  EXPECT_EQ(e.method, 0x30);
  EXPECT_TRUE(e.packed.empty());

  PpmEntryEncoder solid(3, true, PpmParams());
  Decoder dec;
  e = solid.Encode(noise.data(), noise.size(), false);
  EXPECT_EQ(e.method, 0x33);
  EXPECT_EQ(e.unpackVersion, 29);
  EXPECT_TRUE(dec.Run(e.packed, noise.size(), false) == noise);
  e = solid.Encode(nullptr, 0, true);
  EXPECT_EQ(e.method, 0x33);
  EXPECT_FALSE(e.packed.empty());
  EXPECT_TRUE(dec.Run(e.packed, 0, true).empty());
}

// Solid entries continue the model: their header is the PPM flag alone (plus
// a new escape byte when the old one is frequent), they are smaller than the
// same data packed alone, and they cannot be decoded without the entries
// before them. A non-solid entry in the middle starts a new model again.
TEST(PpmEntryEncoder, SolidEntriesContinueTheModel) {
  std::vector<Bytes> entries;
  for (u32 i = 0; i < 5; i++) entries.push_back(MakeText(30000 + 5000 * i, 10 + i));
  // An entry full of the current escape byte (2) makes a new escape worth it.
  Bytes twos = MakeText(20000, 20);
  for (size_t i = 0; i < twos.size(); i += 9) twos[i] = 2;
  entries.push_back(twos);
  entries.push_back(MakeText(10000, 21));
  for (int order : {4, 8, 64}) {
    SCOPED_TRACE(order);
    PpmParams params{order, 4};
    PpmEntryEncoder enc(5, true, params);
    Decoder dec;
    for (size_t i = 0; i < entries.size(); i++) {
      bool solid = i != 0 && i != 3;
      Bytes packed = Encode(enc, entries[i], solid);
      SCOPED_TRACE(i);
      ASSERT_FALSE(packed.empty());
      if (!solid) {
        EXPECT_EQ(packed[0] & 0xE0, 0xA0);
      } else if (i == 5) {
        EXPECT_EQ(packed[0], 0xC0);
        EXPECT_NE(packed[1], 2);
      } else {
        EXPECT_EQ(packed[0], 0x80);
      }
      EXPECT_TRUE(dec.Run(packed, entries[i].size(), solid) == entries[i]);
      if (solid) {
        // Text after text gains from the model; the entry full of 2s does not.
        PpmEntryEncoder alone(5, true, params);
        if (i != 5) {
          EXPECT_LT(packed.size(), Encode(alone, entries[i], false).size());
        }
        // Without the model the header cannot be decoded at all.
        Decoder fresh;
        EXPECT_TRUE(fresh.Run(packed, entries[i].size(), false).empty());
      }
    }
  }
}

// Data several times larger than a 1 MiB model memory: the model restarts
// with empty statistics, the decoder's at the same points, and the data
// comes back exactly.
TEST(PpmEntryEncoder, ModelRestartsWhenTheMemoryIsFull) {
  Bytes data = MakeText(3000000, 30);
  Bytes tail = MakeRepeats(500000, 31);
  data.insert(data.end(), tail.begin(), tail.end());
  for (int order : {6, 16}) {
    SCOPED_TRACE(order);
    PpmEntryEncoder enc(5, false, {order, 1});
    Bytes packed = Encode(enc, data, false);
    u32 restarts = enc.Encoder().Model().RestartCount();
    EXPECT_GT(restarts, 0u);
    Decoder dec;
    EXPECT_TRUE(dec.Run(packed, data.size(), false) == data);
    EXPECT_EQ(dec.lz.decoder->ppm.RestartCount(), restarts);
  }
}

// ---- One solid stream with LZ and PPM entries ----------------------------------

// Entries of a solid stream with the kinds forced in turn: LZ after LZ, PPM
// after LZ (the LZ entry must leave the decoder without tables, so that it
// reads the PPM header), PPM after PPM (model continued), LZ after PPM (new
// tables, matches only within the new LZ run), a PPM entry that continues the
// model across LZ entries, empty entries, and a non-solid entry that starts
// everything afresh.
TEST(AutoEntryEncoder, SolidStreamSwitchesBetweenKinds) {
  struct Step {
    MethodChoice kind;
    bool solid;
    Bytes data;
  };
  Bytes shared = MakeRepeats(40000, 40);
  std::vector<Step> steps = {
      {MethodChoice::kLz, false, MakeRepeats(70000, 41)},
      {MethodChoice::kLz, true, shared},
      {MethodChoice::kPpm, true, MakeText(50000, 42)},
      {MethodChoice::kPpm, true, MakeText(30000, 43)},
      {MethodChoice::kLz, true, shared},
      {MethodChoice::kLz, true, shared},
      {MethodChoice::kPpm, true, MakeText(20000, 44)},
      {MethodChoice::kPpm, true, Bytes()},
      {MethodChoice::kLz, true, Bytes()},
      {MethodChoice::kPpm, true, MakeText(5000, 45)},
      {MethodChoice::kPpm, false, MakeText(25000, 46)},
      {MethodChoice::kLz, true, MakeText(25000, 46)},
      {MethodChoice::kPpm, true, MakeText(8000, 47)},
  };
  for (int level : {1, 3, 5}) {
    SCOPED_TRACE(level);
    AutoEntryEncoder enc(level, true, {6, 2});
    Decoder dec;
    bool modelInStream = false;
    for (size_t i = 0; i < steps.size(); i++) {
      SCOPED_TRACE(i);
      const Step& s = steps[i];
      if (!s.solid) modelInStream = false;
      enc.SetChoice(s.kind);
      Bytes packed = Encode(enc, s.data, s.solid);
      bool ppm = s.kind == MethodChoice::kPpm;
      EXPECT_EQ(enc.LastMethod() == EntryMethod::kPpm, ppm);
      ASSERT_FALSE(packed.empty());
      if (ppm) {
        EXPECT_EQ(packed[0] & 0xA0, modelInStream ? 0x80 : 0xA0);
        modelInStream = true;
      } else {
        EXPECT_EQ(packed[0] & 0x80, 0);
      }
      ASSERT_TRUE(dec.Run(packed, s.data.size(), s.solid) == s.data);
      // The next entry may be a PPM one: no tables are left for it.
      EXPECT_FALSE(dec.lz.decoder->haveTables);
    }
  }
  // The LZ entry that repeats `shared` right after the LZ entry holding it
  // refers back to it; after a PPM entry the LZ encoder starts afresh.
  AutoEntryEncoder enc(5, true, PpmParams());
  enc.SetChoice(MethodChoice::kLz);
  Bytes first = Encode(enc, shared, false);
  Bytes again = Encode(enc, shared, true);
  EXPECT_LT(again.size() * 20, first.size());
  enc.SetChoice(MethodChoice::kPpm);
  Encode(enc, MakeText(1000, 48), true);
  enc.SetChoice(MethodChoice::kLz);
  EXPECT_GT(Encode(enc, shared, true).size() * 2, first.size());
}

// The decoder keeps the filter definitions of a solid stream's first LZ run
// across PPM entries; an LZ run after them starts the LZ encoder afresh, whose
// records would number their filters from an empty list and so name the
// decoder's old definitions. Such a run goes without filters: the channel
// data after the audio data must not run through the audio filter.
TEST(AutoEntryEncoder, LzRunAfterPpmLeavesTheDecodersFiltersAlone) {
  Bytes audio = MakeAudio(200000, 100), channels = MakeChannels(200000, 101), text = MakeText(20000, 102);
  AutoEntryEncoder enc(5, true, PpmParams());
  Decoder dec;
  const Bytes* data[] = {&audio, &text, &channels, &audio};
  const MethodChoice kinds[] = {MethodChoice::kLz, MethodChoice::kPpm, MethodChoice::kLz, MethodChoice::kLz};
  for (size_t i = 0; i < 4; i++) {
    enc.SetChoice(kinds[i]);
    Bytes packed = Encode(enc, *data[i], i != 0);
    EXPECT_TRUE(dec.Run(packed, data[i]->size(), i != 0) == *data[i]) << i;
  }
}

// ---- The automatic choice ------------------------------------------------------

TEST(AutoEntryEncoder, PreferGivesLzASmallHead) {
  struct Case {
    size_t lz, ppm;
    EntryMethod want;
  } cases[] = {{1000, 1000, EntryMethod::kLz}, {1000, 970, EntryMethod::kLz}, {1000, 969, EntryMethod::kPpm},
               {1000, 1100, EntryMethod::kLz}, {0, 0, EntryMethod::kLz},      {100000, 50000, EntryMethod::kPpm}};
  for (const Case& c : cases)
    EXPECT_EQ(AutoEntryEncoder::Prefer(c.lz, c.ppm), c.want) << c.lz << " " << c.ppm;
}

// Text goes to PPM, repeated binary blocks and machine code to LZ, noise is
// stored; entries up to the full-trial size are packed both ways, longer ones
// after a trial of their sample. Every result decodes.
TEST(AutoEntryEncoder, ChoosesPpmForTextAndLzForRepeatsAndCode) {
  struct Case {
    const char* what;
    Bytes data;
    EntryMethod want;
    bool stored;
  };
  std::vector<Case> cases = {
      {"short text", MakeText(100000, 50), EntryMethod::kPpm, false},
      {"long text", MakeText(500000, 51), EntryMethod::kPpm, false},
      {"short repeats", MakeRepeats(100000, 52), EntryMethod::kLz, false},
      {"long repeats", MakeRepeats(500000, 53), EntryMethod::kLz, false},
      {"noise", MakeRandom(50000, 54), EntryMethod::kLz, true},
  };
#ifndef _WIN32
  // The first MiB of this test program: x86-64 code and its tables.
  Bytes program(1 << 20);
  FILE* self = fopen("/proc/self/exe", "rb");
  ASSERT_NE(self, nullptr);
  program.resize(fread(program.data(), 1, program.size(), self));
  fclose(self);
  cases.push_back({"program", program, EntryMethod::kLz, false});
#endif
  AutoEntryEncoder enc(5, false, PpmParams());
  enc.SetFullTrialSize(200000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedEntry e = enc.Encode(c.data.data(), c.data.size(), false);
    EXPECT_EQ(enc.LastMethod(), c.want);
    const MethodTrial& t = enc.LastTrial();
    EXPECT_GT(t.lzSize, 0u);
    EXPECT_GT(t.ppmSize, 0u);
    EXPECT_EQ(t.winner, c.want);
    if (c.want == EntryMethod::kPpm) {
      EXPECT_LT(t.ppmSize * 100, t.lzSize * 97);
    }
    if (c.stored) {
      EXPECT_EQ(e.method, 0x30);
      continue;
    }
    EXPECT_EQ(e.method, 0x35);
    EXPECT_EQ((e.packed[0] & 0x80) != 0, c.want == EntryMethod::kPpm);
    // Both kinds from a fresh state: the trial's size is the entry's, except
    // that a sample trial LZ wins may have stopped at the quick level's
    // bound, which the full level's output stays below.
    if (c.want == EntryMethod::kPpm || c.data.size() <= 200000)
      EXPECT_EQ(e.packed.size(), c.want == EntryMethod::kPpm ? t.ppmSize : t.lzSize);
    else
      EXPECT_LE(e.packed.size(), t.lzSize);
    Decoder dec;
    EXPECT_TRUE(dec.Run(e.packed, c.data.size(), false) == c.data);
  }
}

// The sample trial chooses the same on one thread as on two (PPM gives up
// at other points there, against the full level's size), and the entries
// come out the same: what makes -mt1 and -mt8 archives alike.
TEST(AutoEntryEncoder, TrialOnTwoThreadsChoosesAsOnOne) {
  const std::vector<Bytes> data = {MakeText(300000, 56), MakeRepeats(300000, 57), MakeRandom(300000, 58)};
  for (size_t i = 0; i < data.size(); i++) {
    const Bytes& d = data[i];
    const MethodTrial one = AutoEntryEncoder::TryMethods(d.data(), d.size(), 5, PpmParams());
    const MethodTrial two = AutoEntryEncoder::TryMethods(d.data(), d.size(), 5, PpmParams(), true, true);
    EXPECT_EQ(one.winner, two.winner) << i;
    AutoEntryEncoder serial(5, false, PpmParams()), parallel(5, false, PpmParams());
    serial.SetFullTrialSize(100000);
    parallel.SetFullTrialSize(100000);
    parallel.SetParallelTrial(true);
    EXPECT_EQ(serial.Encode(d.data(), d.size(), false).packed, parallel.Encode(d.data(), d.size(), false).packed) << i;
  }
}

// In a solid archive without a choice of the caller, the stream's first entry
// decides and the others follow it.
TEST(AutoEntryEncoder, SolidEntriesKeepTheStreamsKind) {
  AutoEntryEncoder enc(4, true, PpmParams());
  Decoder dec;
  std::vector<Bytes> entries = {MakeText(40000, 60), MakeRepeats(60000, 61), MakeText(20000, 62)};
  for (size_t i = 0; i < entries.size(); i++) {
    Bytes packed = Encode(enc, entries[i], i != 0);
    EXPECT_EQ(enc.LastMethod(), EntryMethod::kPpm) << i;
    EXPECT_TRUE(dec.Run(packed, entries[i].size(), i != 0) == entries[i]) << i;
  }
}

TEST(AutoEntryEncoder, SamplesAndGroupRanges) {
  // Four windows of 1 MiB from the start to the end of the data.
  const size_t w = AutoEntryEncoder::kSampleWindow;
  Bytes data = MakeRandom(5 * w + 2, 70);
  Bytes sample = AutoEntryEncoder::Sample(data.data(), data.size());
  ASSERT_EQ(sample.size(), 4 * w);
  const size_t step = (data.size() - w) / 3;
  for (size_t i = 0; i < 4; i++)
    EXPECT_TRUE(memcmp(sample.data() + i * w, data.data() + i * step, w) == 0) << i;
  EXPECT_EQ(3 * step + w, data.size());
  EXPECT_EQ(AutoEntryEncoder::Sample(data.data(), 4 * w), Bytes(data.begin(), data.begin() + 4 * w));

  typedef AutoEntryEncoder::FileRange Range;
  auto same = [](const std::vector<Range>& a, const std::vector<Range>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
      if (a[i].file != b[i].file || a[i].offset != b[i].offset || a[i].length != b[i].length) return false;
    return true;
  };
  // A group up to the full-trial size is taken whole (empty files give no
  // range).
  EXPECT_TRUE(same(AutoEntryEncoder::GroupSampleRanges({100, 0, 5000}), {{0, 0, 100}, {2, 0, 5000}}));
  EXPECT_TRUE(same(AutoEntryEncoder::GroupSampleRanges({8 * w}), {{0, 0, 8 * w}}));
  EXPECT_TRUE(AutoEntryEncoder::GroupSampleRanges({}).empty());
  // A larger one gives windows at 0, 3, 6 and 9 MiB of a 10 MiB stream, cut
  // at file boundaries. The files start at 0, 0.5, 4.5, 4.5 MiB + 10 and
  // 7.5 MiB; the 10-byte file lies in no window.
  std::vector<u64> sizes = {w / 2, 4 * w, 10, 3 * w - 10, 2 * w + w / 2};
  std::vector<Range> want = {{0, 0, w / 2}, {1, 0, w / 2}, {1, 5 * w / 2, w}, {3, 3 * w / 2 - 10, w}, {4, 3 * w / 2, w}};
  EXPECT_TRUE(same(AutoEntryEncoder::GroupSampleRanges(sizes), want));

  MethodTrial t = AutoEntryEncoder::TryMethods(sample.data(), 1000, 5, PpmParams());
  EXPECT_GT(t.lzSize, 900u);
  EXPECT_GT(t.ppmSize, 900u);
  Bytes text = MakeText(200000, 71);
  EXPECT_EQ(AutoEntryEncoder::TryMethods(text.data(), text.size(), 5, PpmParams()).winner, EntryMethod::kPpm);
}

TEST(AutoEntryEncoder, MakeMethodEncoder) {
  EXPECT_EQ(MakeMethodEncoder(3, false, MethodChoice::kPpm, {17, 16}), nullptr);
  EXPECT_EQ(MakeMethodEncoder(3, false, MethodChoice::kPpm, {6, 0}), nullptr);
  EXPECT_EQ(MakeMethodEncoder(3, false, MethodChoice::kPpm, {6, 257}), nullptr);
  Bytes text = MakeText(50000, 80);
  struct Case {
    int level;
    MethodChoice choice;
    u8 method;
    bool ppm;
  } cases[] = {{0, MethodChoice::kPpm, 0x30, false}, {1, MethodChoice::kPpm, 0x31, true},
               {3, MethodChoice::kAuto, 0x33, false}, {4, MethodChoice::kAuto, 0x34, true},
               {5, MethodChoice::kLz, 0x35, false},   {5, MethodChoice::kAuto, 0x35, true}};
  for (const Case& c : cases) {
    std::unique_ptr<EntryEncoder> enc = MakeMethodEncoder(c.level, false, c.choice, PpmParams());
    ASSERT_NE(enc, nullptr);
    EncodedEntry e = enc->Encode(text.data(), text.size(), false);
    EXPECT_EQ(e.method, c.method) << c.level;
    EXPECT_EQ(!e.packed.empty() && e.method != 0x30 && (e.packed[0] & 0x80) != 0, c.ppm) << c.level;
  }
}

// ---- Archives through the extractor ---------------------------------------------

struct ArchiveFile {
  std::u16string name;
  std::string diskName;
  Bytes data;
  MethodChoice kind;
};

// Writes the files with the encoder (the kind set before each one), extracts
// the archive into a folder and compares every file.
void WriteAndExtract(const std::vector<ArchiveFile>& files, bool solid, EntryEncoder& encoder,
                     AutoEntryEncoder* chooser) {
  TempFolder folder;
  LogCapture log;
  std::string archive = folder.Sub("ppm.vaz");
  WriterOptions options;
  options.solid = solid;
  options.encoder = &encoder;
  ArchiveBuilder builder(NativeName(archive), options);
  for (const ArchiveFile& f : files) {
    EntryInfo info;
    info.name = f.name;
    if (chooser != nullptr) builder.Then([chooser, &f] { chooser->SetChoice(f.kind); });
    builder.File(info, f.data);
  }
  ASSERT_TRUE(builder.Write());

  for (char command : {'T', 'X'}) {
    ScriptedHost host;
    ExtractionSession session(&host);
    session.overwriteAll = true;
    ExtractOptions opts;
    opts.command[0] = command;
    ASSERT_TRUE(opts.fileMasks.AddString("*"));
    ASSERT_TRUE(opts.archiveNames.AddString(archive.c_str(), nullptr));
    snprintf(opts.destPath, sizeof opts.destPath, "%s\\out\\", folder.Path().c_str());
    EXPECT_EQ(ExtractAll(opts, session).exitCode, 0) << command;
    for (const std::string& l : log.lines)
      if (l.compare(0, 2, "I:") != 0) ADD_FAILURE() << l;
    log.lines.clear();
  }
  for (const ArchiveFile& f : files) {
    std::string got;
    ASSERT_TRUE(ReadWholeFile(folder.Sub("out\\" + f.diskName), got)) << f.diskName;
    EXPECT_TRUE(got == std::string(f.data.begin(), f.data.end())) << f.diskName;
  }
}

TEST(PpmArchive, NonSolidEntriesExtract) {
  std::vector<ArchiveFile> files = {
      {u"a.txt", "a.txt", MakeText(120000, 90), MethodChoice::kPpm},
      {u"b.bin", "b.bin", MakeRepeats(50000, 91), MethodChoice::kPpm},
      {u"empty", "empty", Bytes(), MethodChoice::kPpm},
      {u"noise", "noise", MakeRandom(3000, 92), MethodChoice::kPpm},
  };
  PpmEntryEncoder ppm(5, false, {8, 3});
  WriteAndExtract(files, false, ppm, nullptr);
  AutoEntryEncoder automatic(5, false, PpmParams());
  WriteAndExtract(files, false, automatic, nullptr);
}

TEST(PpmArchive, SolidArchiveMixingLzAndPpmExtracts) {
  Bytes shared = MakeRepeats(30000, 93);
  std::vector<ArchiveFile> files = {
      {u"1.txt", "1.txt", MakeText(60000, 94), MethodChoice::kPpm},
      {u"2.bin", "2.bin", shared, MethodChoice::kLz},
      {u"3.bin", "3.bin", shared, MethodChoice::kLz},
      {u"4.txt", "4.txt", MakeText(40000, 95), MethodChoice::kPpm},
      {u"5.txt", "5.txt", MakeText(40000, 96), MethodChoice::kPpm},
      {u"6", "6", Bytes(), MethodChoice::kLz},
      {u"7.bin", "7.bin", MakeRepeats(20000, 97), MethodChoice::kLz},
      {u"8.txt", "8.txt", MakeText(9000, 98), MethodChoice::kPpm},
  };
  AutoEntryEncoder mixed(5, true, {6, 1});
  WriteAndExtract(files, true, mixed, &mixed);
  PpmEntryEncoder ppm(5, true, {12, 2});
  WriteAndExtract(files, true, ppm, nullptr);
}

#ifndef _WIN32
// vaz a -mc:ppm, then vaz t and vaz x, over a real folder tree (the sources
// and the vaz program itself); plus a solid automatic archive and the switch
// errors.
TEST(PpmArchive, VazAddTestExtractOfARealTree) {
  TempFolder folder;
  std::string work = NativeName(folder.Path());
  std::string vaz = std::string(VAZ_BINARY_DIR) + "/vaz";
  std::string tree = work + "/tree";
  ASSERT_EQ(system(("mkdir -p '" + tree + "' && cp -r '" VAZ_SOURCE_DIR "/src' '" + tree + "/src' && cp '" + vaz +
                    "' '" + tree + "/'")
                       .c_str()),
            0);
  struct Run {
    const char* switches;
    int exitCode;
  } runs[] = {{"-mc:ppm", 0},         {"-mc:ppm -mo16 -mm2 -s", 0}, {"-m5 -s", 0},        {"-m4", 0},
              {"-mc:ppm -mo17", 2},   {"-mc:ppm -mm0", 2},          {"-mc:ppm -mo1", 2},  {"-mc:zip", 2}};
  for (const Run& r : runs) {
    SCOPED_TRACE(r.switches);
    std::string arc = work + "/a.vaz";
    std::string out = work + "/out";
    std::string cmd = "cd '" + work + "' && rm -rf out a.vaz && '" + vaz + "' a " + r.switches +
                      " a.vaz tree >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), r.exitCode);
    if (r.exitCode != 0) continue;
    EXPECT_EQ(system(("'" + vaz + "' t '" + arc + "' | grep -q 'All OK'").c_str()), 0);
    EXPECT_EQ(system(("'" + vaz + "' x '" + arc + "' -o '" + out + "' >/dev/null").c_str()), 0);
    EXPECT_EQ(system(("diff -r '" + tree + "' '" + out + "/tree'").c_str()), 0);
  }
}
#endif

}  // namespace
