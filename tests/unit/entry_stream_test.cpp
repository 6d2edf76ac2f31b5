// Packing and writing entries as they are read: the compressors give the same
// bytes from a source read in odd pieces as from the whole entry in memory
// (across the 4 MiB chunks of the LZ encoder, filter blocks and the filter
// lookahead, the PPM passes and the automatic choice's sample), and the writer
// fills in headers, splits volumes, takes back and stores entries that did not
// shrink, and copes with sources that change size or fail while read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/entry_header.h"
#include "crypto/crc32.h"
#include "pack/archive_writer.h"
#include "pack/auto_entry_encoder.h"
#include "pack/entry_encoder.h"
#include "pack/entry_stream.h"
#include "pack/filter_transforms.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "support/extract_fixtures.h"

namespace {

// A source over bytes that hands them out in pieces of changing sizes, may
// claim another size than it has, and may fail at an offset.
class PieceSource : public EntrySource {
 public:
  explicit PieceSource(const std::vector<u8>& data) : data_(data), expected_(data.size()) {}
  void SetExpected(u64 size) { expected_ = size; }
  void FailAt(size_t offset) { failAt_ = offset; }
  u64 ExpectedSize() const override { return expected_; }
  size_t Read(u8* out, size_t n) override {
    static const size_t kPieces[] = {1, 4093, 7, 65537, 300000, 3, 1 << 20};
    size_t k = kPieces[turn_++ % 7];
    if (k > n) k = n;
    if (k > data_.size() - pos_) k = data_.size() - pos_;
    if (pos_ + k > failAt_) {
      k = failAt_ > pos_ ? failAt_ - pos_ : 0;
      failed_ = true;
    }
    memcpy(out, data_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  bool Rewind() override {
    pos_ = 0;
    rewinds++;
    return !failed_;
  }
  size_t ReadAt(u64 offset, u8* out, size_t n) override {
    if (offset >= data_.size()) return 0;
    size_t k = std::min<u64>(n, data_.size() - offset);
    memcpy(out, data_.data() + offset, k);
    return k;
  }
  bool Failed() const override { return failed_; }
  int rewinds = 0;

 private:
  const std::vector<u8>& data_;
  u64 expected_;
  size_t pos_ = 0, turn_ = 0, failAt_ = ~size_t(0);
  bool failed_ = false;
};

u32 g_seed = 12345;
u32 Next() {
  g_seed = g_seed * 1103515245u + 12345u;
  return g_seed >> 8;
}

// Text, tables of records, x86-like code with calls and random bytes in
// stretches of changing length, so that the filter choice changes often.
std::vector<u8> Mixed(size_t size) {
  std::vector<u8> d;
  d.reserve(size);
  const char* words[] = {"stream ", "window ", "entry ", "volume ", "header ", "block\n"};
  u32 kind = 0;
  while (d.size() < size) {
    const size_t len = 20000 + Next() % 150000;
    const size_t end = std::min(size, d.size() + len);
    switch (kind++ % 4) {
      case 0:
        while (d.size() < end) {
          const char* w = words[Next() % 6];
          d.insert(d.end(), w, w + strlen(w));
        }
        break;
      case 1:
        for (u32 r = 0; d.size() < end; r++)
          for (u32 c = 0; c < 12 && d.size() < end; c++) d.push_back(u8(c < 4 ? r >> (8 * c) : c * 7 + (r & 3)));
        break;
      case 2:
        while (d.size() < end) {
          if (Next() % 5 == 0) {
            d.push_back(0xE8);
            const u32 target = Next() % 0x40000;
            const u32 rel = target - u32(d.size() + 4);
            for (int b = 0; b < 4; b++) d.push_back(u8(rel >> (8 * b)));
          } else {
            d.push_back(u8(0x40 + Next() % 24));
          }
        }
        break;
      default:
        while (d.size() < end) d.push_back(u8(Next()));
    }
  }
  d.resize(size);
  return d;
}

// An x86 executable: the filter covers it whole, in blocks of the largest size.
std::vector<u8> Executable(size_t size, u32 peOffset) {
  std::vector<u8> d = Mixed(size);
  d[0] = 'M';
  d[1] = 'Z';
  PutLe32(&d[0x3C], peOffset);
  memcpy(&d[peOffset], "PE\0\0\x4C\x01", 6);
  return d;
}

std::vector<u8> LzMemory(const LzEncoderSettings& s, const std::vector<std::vector<u8>>& entries) {
  LzEncoder enc(s);
  std::vector<u8> out;
  for (size_t i = 0; i < entries.size(); i++) enc.EncodeEntry(entries[i].data(), entries[i].size(), i > 0, out);
  return out;
}

std::vector<u8> LzStreamed(const LzEncoderSettings& s, const std::vector<std::vector<u8>>& entries) {
  LzEncoder enc(s);
  std::vector<u8> out;
  for (size_t i = 0; i < entries.size(); i++) {
    PieceSource source(entries[i]);
    VectorSink sink(out);
    enc.EncodeStream(source, i > 0, sink);
  }
  return out;
}

}  // namespace

// ---- The filter planner -------------------------------------------------------------

TEST(FilterPlanner, PiecesGiveTheWholeEntrysPlan) {
  struct Case {
    const char* label;
    std::vector<u8> data;
  };
  const Case cases[] = {
      {"mixed", Mixed(3 << 20)},
      {"executable", Executable(1 << 20, 0x80)},
      // The PE header lies beyond the lookahead: the planner reads it.
      {"far PE header", Executable(3 << 20, 2 << 20)},
      {"short", Mixed(5000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FilteredData whole = PlanFilters(c.data.data(), c.data.size(), 0);
    FilteredData pieces;
    const std::vector<u8>& data = c.data;
    FilterPlanner planner(data.size(), 0, FilterOptions(), [&data](u64 at, u8* out, size_t n) {
      size_t k = std::min<u64>(n, data.size() - at);
      memcpy(out, data.data() + at, k);
      return k;
    });
    for (size_t pos = 0, step = 1; pos < data.size(); step = step * 7 % 300007 + 1) {
      size_t n = std::min(step, data.size() - pos);
      planner.Feed(data.data() + pos, n, pieces);
      pos += n;
    }
    planner.Finish(pieces);
    if (c.data.size() > 5000) {
      EXPECT_GT(whole.blocks.size(), 1u);
    }
    ASSERT_EQ(pieces.blocks.size(), whole.blocks.size());
    for (size_t i = 0; i < whole.blocks.size(); i++) {
      EXPECT_EQ(pieces.blocks[i].type, whole.blocks[i].type) << i;
      EXPECT_EQ(pieces.blocks[i].blockStart, whole.blocks[i].blockStart) << i;
      EXPECT_EQ(pieces.blocks[i].blockLength, whole.blocks[i].blockLength) << i;
      EXPECT_EQ(pieces.blocks[i].regs[0], whole.blocks[i].regs[0]) << i;
    }
    EXPECT_TRUE(pieces.data == whole.data);
  }
}

// ---- The compressors ----------------------------------------------------------------

TEST(StreamedEncoders, LzGivesTheSameBytesAcrossChunksAndFilterBlocks) {
  // More than one 4 MiB chunk, a filtered executable and a solid run.
  const std::vector<u8> big = Mixed((4 << 20) + 300001);
  const std::vector<u8> exe = Executable(700000, 0x100);
  const std::vector<u8> small = Mixed(100000);
  struct Case {
    int level;
    bool filters;
    std::vector<std::vector<u8>> entries;
  };
  const Case cases[] = {
      {1, false, {big}},
      {3, true, {big}},
      {3, true, {exe, small, exe}},
      {3, true, {small}},
      {5, true, {exe}},
      {4, false, {small, exe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    LzEncoderSettings s;
    s.level = c.level;
    s.filters = c.filters;
    s.announceNewTables = c.entries.size() > 1;
    s.singleEntryStreams = c.entries.size() == 1;
    std::vector<u8> memory = LzMemory(s, c.entries), streamed = LzStreamed(s, c.entries);
    EXPECT_GT(memory.size(), 1000u);
    EXPECT_TRUE(memory == streamed) << memory.size() << " " << streamed.size();
  }
}

TEST(StreamedEncoders, PpmAndTheAutomaticChoiceGiveTheSameBytes) {
  const std::vector<u8> text = Mixed(300000);
  const std::vector<u8> noisy = [] {
    std::vector<u8> d = Mixed(200000);
    for (size_t i = 0; i < d.size(); i += 3) d[i] = 2;  // the default escape byte is common
    return d;
  }();
  PpmParams params;
  params.memoryMiB = 4;
  {
    PpmEntryEncoder memory(4, true, params), streamed(4, true, params);
    std::vector<u8> a, b;
    for (int i = 0; i < 2; i++) {
      const std::vector<u8>& d = i == 0 ? text : noisy;
      EncodedEntry e = memory.Encode(d.data(), d.size(), i > 0);
      a.insert(a.end(), e.packed.begin(), e.packed.end());
      PieceSource source(d);
      VectorSink sink(b);
      EncodedEntry info;
      ASSERT_TRUE(streamed.EncodeStream(source, i > 0, sink, info));
      EXPECT_EQ(info.method, e.method);
      EXPECT_EQ(source.rewinds, 1);  // counts, then the data
    }
    EXPECT_TRUE(a == b);
  }
  // Entries above the full-trial size are judged on a sample read at its
  // offsets, and packed as they are read.
  for (MethodChoice choice : {MethodChoice::kAuto, MethodChoice::kLz, MethodChoice::kPpm}) {
    AutoEntryEncoder memory(4, false, params), streamed(4, false, params);
    memory.SetChoice(choice);
    streamed.SetChoice(choice);
    memory.SetFullTrialSize(65536);
    streamed.SetFullTrialSize(65536);
    for (const std::vector<u8>* d : {&text, &noisy}) {
      EncodedEntry e = memory.Encode(d->data(), d->size(), false);
      std::vector<u8> out;
      PieceSource source(*d);
      VectorSink sink(out);
      EncodedEntry info;
      ASSERT_TRUE(streamed.EncodeStream(source, false, sink, info));
      EXPECT_EQ(info.method, e.method);
      EXPECT_EQ(streamed.LastMethod(), memory.LastMethod());
      EXPECT_EQ(streamed.LastTrial().lzSize, memory.LastTrial().lzSize);
      EXPECT_TRUE(out == e.packed);
    }
  }
}

// ---- The writer -----------------------------------------------------------------------

namespace {

class StreamedWriter : public ::testing::Test {
 protected:
  std::string Arc(const char* name = "a.vaz") { return NativeName(dir.Sub(name)); }
  std::string Content(const std::string& rel) {
    std::string s;
    EXPECT_TRUE(ReadWholeFile(out.Sub(rel), s)) << rel;
    return s;
  }
  bool Holds(const std::string& rel, const std::vector<u8>& data) {
    std::string s = Content(rel);
    return s.size() == data.size() && memcmp(s.data(), data.data(), s.size()) == 0;
  }
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

std::vector<u8> ReadAll(const std::string& path) {
  std::vector<unsigned char> b = ReadBytes(path);
  return std::vector<u8>(b.begin(), b.end());
}

}  // namespace

// Entries larger than every buffer, split over volumes, with encrypted data
// and headers: the same volumes as from the entries in memory, and they
// extract bit-exactly.
TEST_F(StreamedWriter, VolumesOfStreamedEntriesMatchTheInMemoryOnes) {
  const std::vector<u8> first = Mixed(900000), second = Mixed(40000), third = Mixed(500000);
  AesTestCipher cipher("pw");
  for (int encrypted = 0; encrypted < 2; encrypted++) {
    SCOPED_TRACE(encrypted ? "encrypted headers" : "plain");
    std::vector<std::vector<u8>> sets;
    for (int streamed = 0; streamed < 2; streamed++) {
      std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(2, false);
      WriterOptions o;
      o.volumeSize = 150000;
      o.encoder = encoder.get();
      o.saltSeed = 9;
      if (encrypted) {
        o.encryptor = &cipher;
        o.encryptHeaders = true;
        o.encryptSubBlocks = true;
      }
      ArchiveWriter w(o);
      ASSERT_TRUE(w.Create(Arc(streamed ? "s.part1.vaz" : "m.part1.vaz")));
      for (const std::vector<u8>* d : {&first, &second, &third}) {
        EntryInfo info = NamedEntry(d == &first ? u"first.bin" : d == &second ? u"second.bin" : u"third.bin");
        if (streamed) {
          PieceSource source(*d);
          bool readFailed = true;
          ASSERT_TRUE(w.AddFileFrom(info, source, &readFailed));
          EXPECT_FALSE(readFailed);
        } else {
          ASSERT_TRUE(w.AddFile(info, d->data(), d->size()));
        }
      }
      ASSERT_TRUE(w.Finish());
      EXPECT_GE(w.VolumeNames().size(), 3u);
      std::vector<u8> all;
      for (const std::string& v : w.VolumeNames()) {
        std::vector<u8> b = ReadAll(v);
        if (&v != &w.VolumeNames().back()) {
          EXPECT_EQ(b.size(), o.volumeSize) << v;
        }
        all.insert(all.end(), b.begin(), b.end());
      }
      sets.push_back(all);
    }
    EXPECT_TRUE(sets[0] == sets[1]);
    if (encrypted) ScriptedRun::passwordAnswers = {"pw"};
    RunResult r = RunExtractor(dir.Sub("s.part1.vaz"), out.Path(), "X", encrypted ? "pw" : "");
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Holds("first.bin", first));
    EXPECT_TRUE(Holds("second.bin", second));
    EXPECT_TRUE(Holds("third.bin", third));
    for (const char* name : {"first.bin", "second.bin", "third.bin"}) DeleteFileByName(out.Sub(name).c_str(), nullptr);
  }
}

// Random data does not shrink: the packed entry, already spread over several
// volumes, is taken back and written stored; the volumes it had opened go.
TEST_F(StreamedWriter, EntryThatDoesNotShrinkIsStoredAgainAcrossVolumes) {
  std::vector<u8> noise(400000);
  u64 x = 88172645463325252ull;
  for (u8& b : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = u8(x >> 32);
  }
  const std::vector<u8> text = Mixed(30000);
  std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(3, false);
  WriterOptions o;
  o.volumeSize = 120000;
  o.encoder = encoder.get();
  ArchiveWriter w(o);
  ASSERT_TRUE(w.Create(Arc("a.part1.vaz")));
  PieceSource a(text), b(noise);
  bool readFailed = false;
  ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"text.txt"), a, &readFailed));
  ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"noise.bin"), b, &readFailed));
  ASSERT_TRUE(w.Finish());
  EXPECT_EQ(b.rewinds, 1);
  // Stored: the volumes hold the noise as it is, and no more of them.
  u64 total = 0;
  for (const std::string& v : w.VolumeNames()) total += ReadAll(v).size();
  EXPECT_LT(total, noise.size() + text.size() / 2);
  RunResult r = RunExtractor(dir.Sub("a.part1.vaz"), out.Path());
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(Holds("noise.bin", noise));
  EXPECT_TRUE(Holds("text.txt", text));
}

// A file that changes while it is read: the header says what was read, and
// that is what comes out.
TEST_F(StreamedWriter, SourceOfAnotherSizeThanExpected) {
  const std::vector<u8> data = Mixed(600000);
  struct Case {
    const char* name;
    u64 expected;
  };
  const Case cases[] = {{"shrunk.bin", 5000000}, {"grown.bin", 1000}, {"empty-expected.bin", 0}};
  for (int solid = 0; solid < 2; solid++) {
    std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(3, solid != 0);
    WriterOptions o;
    o.solid = solid != 0;
    o.encoder = encoder.get();
    o.volumeSize = solid ? 0 : 100000;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc(solid ? "solid.vaz" : "a.part1.vaz")));
    for (const Case& c : cases) {
      PieceSource source(data);
      source.SetExpected(c.expected);
      bool readFailed = false;
      std::u16string name = Utf8ToWideString(c.name);
      ASSERT_TRUE(w.AddFileFrom(NamedEntry(name), source, &readFailed));
    }
    ASSERT_TRUE(w.Finish());
    TempFolder into;
    RunResult r = RunExtractor(solid ? dir.Sub("solid.vaz") : dir.Sub("a.part1.vaz"), into.Path());
    EXPECT_EQ(r.code, 0);
    for (const Case& c : cases) {
      std::string s;
      EXPECT_TRUE(ReadWholeFile(into.Sub(c.name), s));
      EXPECT_TRUE(s.size() == data.size() && memcmp(s.data(), data.data(), s.size()) == 0) << c.name;
    }
  }
}

// A read error in the middle of an entry: outside a solid stream the entry is
// taken back (also from the volumes it reached) and the archive goes on;
// inside one the stream cannot, and the writer says so.
TEST_F(StreamedWriter, ReadErrorTakesTheEntryBack) {
  const std::vector<u8> data = Mixed(500000), after = Mixed(20000);
  {
    std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(1, false);
    WriterOptions o;
    o.encoder = encoder.get();
    o.volumeSize = 60000;
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc("a.part1.vaz")));
    PieceSource ok1(after), bad(data), ok2(after);
    bad.FailAt(450000);
    bool readFailed = false;
    ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"before.txt"), ok1, &readFailed));
    ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"bad.bin"), bad, &readFailed));
    EXPECT_TRUE(readFailed);
    ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"after.txt"), ok2, &readFailed));
    EXPECT_FALSE(readFailed);
    ASSERT_TRUE(w.Finish());
    RunResult r = RunExtractor(dir.Sub("a.part1.vaz"), out.Path());
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.files, 2u);
    EXPECT_TRUE(Holds("after.txt", after));
    EXPECT_FALSE(FileExists(out.Sub("bad.bin").c_str(), nullptr));
  }
  {
    std::unique_ptr<EntryEncoder> encoder = MakeEntryEncoder(1, true);
    WriterOptions o;
    o.solid = true;
    o.encoder = encoder.get();
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(Arc("solid.vaz")));
    PieceSource ok1(after), bad(data);
    bad.FailAt(300000);
    bool readFailed = false;
    ASSERT_TRUE(w.AddFileFrom(NamedEntry(u"before.txt"), ok1, &readFailed));
    EXPECT_FALSE(w.AddFileFrom(NamedEntry(u"bad.bin"), bad, &readFailed));
    EXPECT_NE(w.Error(), "");
  }
}
