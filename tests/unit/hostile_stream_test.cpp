// Hostile packed streams inside archives: a filter program that never ends
// and a PPM block that asks for the largest model memory. Each run must end,
// report the damage through the CRC check and leave no file behind.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "driver/error_state.h"
#include "pack/entry_encoder.h"
#include "pack/bit_writer.h"
#include "pack/lz_stream_writer.h"
#include "pack/vm_assembler.h"
#include "platform/memory.h"
#include "support/archive_builder.h"
#include "support/archive_edit.h"
#include "support/extract_fixtures.h"
#include "support/given_encoder.h"
#include "support/platform_fixtures.h"

namespace {

// The archive of one file "x.bin" declared as `size` bytes of 'A' whose
// packed data is `stream` (method 29).
void WriteStreamArchive(const std::string& path, const std::vector<u8>& stream, size_t size) {
  GivenEncoder enc(stream);
  WriterOptions o;
  o.encoder = &enc;
  ASSERT_TRUE(ArchiveBuilder(NativeName(path), o).File(u"x.bin", std::string(size, 'A')).Write());
}

// An LZ stream: a filter record whose program loops for ever over the first
// 100 bytes, then 200 literals 'A', then the end of the entry.
std::vector<u8> LoopingFilterStream() {
  VmAssembler a;
  EXPECT_TRUE(a.Assemble("loop: inc r0\njmp loop"));
  std::vector<u8> code = a.Finish();
  EXPECT_FALSE(code.empty());
  VmBitWriter body;
  body.PutNumber(0);    // block start, relative to the write position
  body.PutNumber(100);  // block length
  body.PutNumber(u32(code.size()));
  for (u8 b : code) body.Put(b, 8);
  LzStreamWriter writer;
  LzBlock block;
  LzStreamWriter::AddRecord(block, MakeFilterRecord(0x20, body.Bytes()));
  for (int i = 0; i < 200; i++) block.symbols.push_back(LzStreamWriter::Literal('A'));
  block.symbols.push_back(LzStreamWriter::EndMark(LzEndMark::kEntryNewTables));
  std::vector<u8> out;
  BitWriter bits(out);
  EXPECT_TRUE(writer.WriteBlock(bits, block, LzBlockOptions()));
  bits.AlignToByte();
  for (int i = 0; i < 64; i++) out.push_back(0);
  return out;
}

class HostileStreams : public ::testing::Test {
 protected:
  TempFolder dir;
  TempFolder out;
  ScriptedRun run;
};

// The machine's instruction budget stops the program: the run ends, and the
// block comes out as the program left it (this one changes nothing, so the
// entry is whole).
TEST_F(HostileStreams, FilterProgramThatNeverEndsIsStopped) {
  const std::string archive = dir.Sub("loop.vaz");
  WriteStreamArchive(archive, LoopingFilterStream(), 200);
  RunResult r = RunExtractor(archive, out.Path());
  EXPECT_EQ(r.code, 0);
  std::string s;
  ASSERT_TRUE(ReadWholeFile(out.Sub("x.bin"), s));
  EXPECT_EQ(s, std::string(200, 'A'));
}

// A PPM block header that asks for 256 MiB of model memory followed by
// garbage: the memory is taken once, decoding ends on the damage, and the
// entry fails its CRC check without a file left behind.
TEST_F(HostileStreams, LargestPpmMemoryWithGarbageEnds) {
  // Flag byte: PPM block (0x80), new model (0x20), order code 5 (order 6);
  // memory byte 0xFF (256 MiB); then the range coder's four bytes and noise.
  std::vector<u8> stream = {0xA5, 0xFF, 0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 4096; i++) stream.push_back(u8(i * 97 + 13));
  const std::string archive = dir.Sub("ppm.vaz");
  WriteStreamArchive(archive, stream, 100000);
  RunResult r = RunExtractor(archive, out.Path());
  EXPECT_EQ(r.code, 3);
  EXPECT_TRUE(r.HasLine("E:CRC failed in x.bin"));
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}

// The same header when the 256 MiB cannot be had: the decoder answers "out of
// memory" and the extraction stops with the memory report and exit code 8.
TEST_F(HostileStreams, PpmMemoryThatCannotBeHadIsTheMemoryError) {
  std::vector<u8> stream = {0xA5, 0xFF, 0x12, 0x34, 0x56, 0x78};
  for (int i = 0; i < 64; i++) stream.push_back(u8(i * 97 + 13));
  const std::string archive = dir.Sub("ppm.vaz");
  WriteStreamArchive(archive, stream, 1000);
  gMemFailAbove = 64u << 20;
  RunResult r = RunExtractor(archive, out.Path());
  gMemFailAbove = 0;
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.code, kExitMemory);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_EQ(r.lines.back(), "E:Not enough memory");
  EXPECT_TRUE(ListTree(NativeName(out.Path())).empty());
}

}  // namespace
