// ExtractAll with the caller's decoder: one decoder serves run after run, and
// no run sees what the one before left in it (window, tables, PPM model).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "archive/entry_header.h"
#include "extract/extractor.h"
#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"
#include "pack/ppm_entry_encoder.h"
#include "platform/text.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"

namespace {

std::string Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  s.resize(n);
  return s;
}

const u8* Bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

struct Case {
  const char* name;
  bool ppm;
};

class ExtractReusedDecoder : public ::testing::TestWithParam<Case> {
 protected:
  std::unique_ptr<EntryEncoder> Encoder() {
    if (GetParam().ppm) return std::unique_ptr<EntryEncoder>(new PpmEntryEncoder(3, true, PpmParams{6, 4}));
    return MakeEntryEncoder(3, true);
  }

  RunResult Run(const std::string& archive, const std::string& dest, LzDecoder* decoder) {
    ExtractOptions options;
    PrepareOptions(options, archive, dest);
    size_t firstLine = LogCapture::lines.size();
    ExtractionSession session(&ScriptedRun::host);
    ExtractResult result = decoder != nullptr ? ExtractAll(options, session, *decoder) : ExtractAll(options, session);
    RunResult r;
    r.code = result.exitCode;
    r.files = result.files;
    r.lines.assign(LogCapture::lines.begin() + long(firstLine), LogCapture::lines.end());
    return r;
  }

  TempFolder dir;
  ScriptedRun run;
};

// "whole.vaz" holds two files as one solid stream, the second made mostly of
// references to the first; "first.vaz" holds the first file as the same
// stream begins, "tail.vaz" only the second file's packed data, marked solid.
// The tail decodes right only with the state that the first file leaves in
// the decoder, which a run of its own never has: after "first.vaz" in the same
// decoder it must fail exactly as it does alone.
TEST_P(ExtractReusedDecoder, NothingCarriesOverFromTheRunBefore) {
  const std::string first = Text(40000);
  const std::string second = first.substr(1000, 30000) + "the end\n";
  auto write = [&](const char* name, const EncodedEntry* given, bool both) {
    std::unique_ptr<EntryEncoder> encoder = Encoder();
    GivenEncoder fixed(given != nullptr ? given->packed : std::vector<u8>(), given != nullptr ? given->method : 0,
                       given != nullptr ? given->unpackVersion : 0);
    WriterOptions o;
    o.solid = true;
    o.encoder = given != nullptr ? &fixed : encoder.get();
    ArchiveWriter w(o);
    ASSERT_TRUE(w.Create(NativeName(dir.Sub(name))));
    if (given != nullptr) {
      EntryInfo info = NamedEntry(u"two.txt");
      info.extraFlags = kFileSolid;
      ASSERT_TRUE(w.AddFile(info, Bytes(second), second.size()));
    } else {
      ASSERT_TRUE(w.AddFile(NamedEntry(u"one.txt"), Bytes(first), first.size()));
      if (both) {
        ASSERT_TRUE(w.AddFile(NamedEntry(u"two.txt"), Bytes(second), second.size()));
      }
    }
    ASSERT_TRUE(w.Finish());
  };
  write("whole.vaz", nullptr, true);
  write("first.vaz", nullptr, false);
  std::unique_ptr<EntryEncoder> encoder = Encoder();
  encoder->Encode(Bytes(first), first.size(), false);
  EncodedEntry tail = encoder->Encode(Bytes(second), second.size(), true);
  write("tail.vaz", &tail, false);

  // On its own the tail fails its check.
  TempFolder alone;
  RunResult fresh = Run(dir.Sub("tail.vaz"), alone.Path(), nullptr);
  EXPECT_EQ(fresh.code, 3);
  EXPECT_TRUE(fresh.HasLine("E:CRC failed in two.txt"));

  // After the first file in the same decoder, it fails the same way.
  LzDecoder decoder;
  TempFolder one, after;
  EXPECT_EQ(Run(dir.Sub("first.vaz"), one.Path(), &decoder).code, 0);
  RunResult reused = Run(dir.Sub("tail.vaz"), after.Path(), &decoder);
  EXPECT_EQ(reused.code, fresh.code);
  EXPECT_EQ(reused.lines, fresh.lines);

  // And the decoder still serves: the whole set decodes as in a decoder of
  // its own.
  TempFolder mine, again;
  RunResult own = Run(dir.Sub("whole.vaz"), mine.Path(), nullptr);
  RunResult shared = Run(dir.Sub("whole.vaz"), again.Path(), &decoder);
  EXPECT_EQ(own.code, 0);
  EXPECT_EQ(shared.code, 0);
  EXPECT_EQ(shared.lines, own.lines);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(again.Sub("two.txt"), s));
  EXPECT_EQ(s, second);
}

INSTANTIATE_TEST_SUITE_P(Streams, ExtractReusedDecoder, ::testing::Values(Case{"lz", false}, Case{"ppm", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
