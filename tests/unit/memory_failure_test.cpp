// Memory that runs out at any allocation of decoding or extracting: each run
// counts its allocations once, then runs again with memory running out at
// each of them in turn, for good (the allocator's counting seam, so every run
// is the same). A decoder answers
// "out of memory"; an extraction stops with the memory report and exit code
// 8, leaves no file behind and never ends the process itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "archive/exit_code.h"
#include "pack/entry_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "platform/memory.h"
#include "support/extract_fixtures.h"
#include "support/filter_record.h"
#include "support/lz_memory_decoder.h"
#include "support/lz_script.h"
#include "support/platform_fixtures.h"

namespace {

typedef std::vector<u8> Bytes;

// From the allocation numbered `at` (from 1) on, every allocation fails
// while the object lives; with kCountOnly nothing fails and only the count is
// kept.
struct FailAt {
  static constexpr u32 kCountOnly = 0xFFFFFFFFu;
  explicit FailAt(u32 at) {
    gMemAllocations = 0;
    gMemFailAt = at;
  }
  ~FailAt() { gMemFailAt = 0; }
  u32 Count() const { return gMemAllocations; }
};

const char* Answer(DecodeResult r) {
  switch (r) {
    case DecodeResult::kDone: return "done";
    case DecodeResult::kDamaged: return "damaged";
    case DecodeResult::kStopped: return "stopped";
    case DecodeResult::kOutOfMemory: return "out of memory";
  }
  return "?";
}

// Set-up and one entry on a fresh decoder: the answer and the bytes.
DecodeResult DecodeFresh(const Bytes& packed, u64 size, Bytes* out) {
  LzDecoder decoder;
  MemorySource source;
  MemorySink sink;
  source.Set(packed);
  decoder.Init();
  DecodeResult r = decoder.DecodeEntry(source, sink, size, 29, false);
  if (out != nullptr) *out = sink.bytes;
  return r;
}

// An LZ entry with a filter record (the machine's memory and the program
// are allocated with it) followed by a PPM block of the same entry.
Bytes LzFilterStream() {
  LzScript s;
  s.Header(LzTableSet::Flat());
  FilterRecordBuilder r(FilterRecordBuilder::kBlockLength);
  r.Number(0).Number(4).Code(IdentityProgram());
  s.FilterRecord(r.Bytes());
  for (char c : std::string("abcdefgh")) s.Lit(u8(c));
  s.EndEntry(true);
  return s.TakeStream();
}

TEST(MemoryFailure, EveryAllocationOfTheDecoderIsAnAnswer) {
  // A PPM block of 1 MiB model memory after a small LZ entry with a filter.
  Bytes ppm = {0xA5, 0x00, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0};
  const struct {
    const char* what;
    Bytes packed;
    u64 size;
  } cases[] = {
      {"LZ with a filter record", LzFilterStream(), 8},
      {"PPM block", ppm, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes whole;
    DecodeResult normal;
    u32 count;
    {
      FailAt counting(FailAt::kCountOnly);
      normal = DecodeFresh(c.packed, c.size, &whole);
      count = counting.Count();
    }
    ASSERT_NE(normal, DecodeResult::kOutOfMemory);
    ASSERT_GE(count, 2u);
    for (u32 at = 1; at <= count; at++) {
      FailAt fail(at);
      Bytes got;
      EXPECT_STREQ(Answer(DecodeFresh(c.packed, c.size, &got)), "out of memory") << "allocation " << at;
      // What came out before the failure is a prefix of the whole output.
      EXPECT_LE(got.size(), whole.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "allocation " << at;
    }
    // With memory back the same stream decodes as before.
    Bytes again;
    EXPECT_EQ(DecodeFresh(c.packed, c.size, &again), normal);
    EXPECT_EQ(again, whole);
  }
}

class MemoryFailureExtraction : public ::testing::Test {
 protected:
  // Extracts archive into a fresh folder with the allocation `at` failing.
  RunResult Extract(const std::string& archive, u32 at, const char* password, u32* count,
                    std::set<std::string>* tree) {
    TempFolder out;
    ExtractOptions options;
    PrepareOptions(options, archive, out.Path(), "X", password);
    RunResult r;
    {
      FailAt fail(at);
      r = RunOptions(options);
      if (count != nullptr) *count = fail.Count();
    }
    *tree = ListTree(NativeName(out.Path()));
    return r;
  }

  void Sweep(const std::string& archive, const char* password) {
    u32 count = 0;
    std::set<std::string> whole;
    RunResult normal = Extract(archive, FailAt::kCountOnly, password, &count, &whole);
    ASSERT_EQ(normal.code, 0);
    ASSERT_FALSE(normal.fatal);
    ASSERT_GE(normal.files, 2u);
    ASSERT_GE(count, 4u);
    for (u32 at = 1; at <= count; at++) {
      std::set<std::string> tree;
      RunResult r = Extract(archive, at, password, nullptr, &tree);
      EXPECT_TRUE(r.fatal) << "allocation " << at;
      EXPECT_EQ(r.code, kExitMemory) << "allocation " << at;
      ASSERT_FALSE(r.lines.empty()) << "allocation " << at;
      EXPECT_EQ(r.lines.back(), "E:Not enough memory") << "allocation " << at;
      EXPECT_EQ(r.CountPrefix("E:Not enough memory"), 1) << "allocation " << at;
      // Only files that were whole before the failure stay: every file of
      // the tree is one of the normal run's.
      for (const std::string& path : tree) EXPECT_EQ(whole.count(path), 1u) << path << " at " << at;
    }
  }

  std::vector<TestFile> Files() {
    std::string text;
    for (int i = 0; i < 400; i++) text += "line " + std::to_string(i % 37) + " of the text\r\n";
    // Calls with nearby targets: the x86 filter is worth its record.
    std::string code;
    for (int i = 0; i < 3000; i++) {
      code += '\xE8';
      u32 target = u32(0x1000 - i * 5);
      code.append(reinterpret_cast<const char*>(&target), 4);
      code += "\x8B\x45\x08\x50";
    }
    return {{u"text.txt", text}, {u"sub/code.exe", code}, {u"sub/small.txt", "small"}};
  }

  ScriptedRun run;
  TempFolder dir;
};

TEST_F(MemoryFailureExtraction, EncryptedLzArchiveWithFilters) {
  AesTestCipher cipher("secret");
  LzEntryEncoder encoder(5, false);
  WriterOptions o;
  o.encoder = &encoder;
  o.encryptor = &cipher;
  o.encryptHeaders = true;
  o.saltSeed = 7;
  const std::string archive = dir.Sub("lz.vaz");
  ASSERT_TRUE(WriteArchive(NativeName(archive), Files(), o));
  Sweep(archive, "secret");
}

TEST_F(MemoryFailureExtraction, SolidPpmArchive) {
  PpmParams params;
  params.memoryMiB = 1;
  PpmEntryEncoder encoder(5, true, params);
  WriterOptions o;
  o.encoder = &encoder;
  o.solid = true;
  const std::string archive = dir.Sub("ppm.vaz");
  ASSERT_TRUE(WriteArchive(NativeName(archive), Files(), o));
  Sweep(archive, "");
}

}  // namespace
