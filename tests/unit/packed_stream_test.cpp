// The packed stream between input, decoder and output: memory targets, test
// mode, the CRC of the output, and the stored-data copy.
#include "archive/packed_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "driver/error_state.h"
#include "platform/disk_file.h"
#include "support/platform_fixtures.h"

namespace {

// Multiplying by the odd number 31 gives 256 different bytes in each full run of 256, and i >> 8
// shifts every following run by one: byte 0 is 0, byte 256 is 1. A copy that repeats or skips a
// run therefore shows up in a comparison.
std::vector<u8> Data(size_t n) {
  std::vector<u8> v(n);
  for (size_t i = 0; i < n; i++) v[i] = u8(i * 31 + (i >> 8));
  return v;
}

class PackedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { BeginArchiveWork(); }
  // Google Test builds a new fixture for each test, so counters and CRC do not carry over from one
  // test to the next.
  PackedStream stream;
};

TEST_F(PackedStreamTest, EmptyRequestReadsNothing) {
  std::vector<u8> src = Data(10);
  stream.SourceMemory(src.data(), src.size());
  u8 buf[16] = {};
  EXPECT_EQ(stream.ReadPacked(buf, 0), 0);
  EXPECT_EQ(stream.curPackRead, 0);
  // Asking for 16 bytes with 10 left gives a short count, not an error; the 0 from the next call
  // marks the end.
  EXPECT_EQ(stream.ReadPacked(buf, 16), 10);
  EXPECT_EQ(stream.ReadPacked(buf, 16), 0);
}

TEST_F(PackedStreamTest, MemoryTargetOfExactlyTheSizeAndAWriteTooMany) {
  std::vector<u8> src = Data(150000);  // more than two copy steps
  // The eight 0xEE bytes behind the target make a write past its end visible.
  std::vector<u8> target(src.size() + 8, 0xEE);
  stream.SourceMemory(src.data(), src.size());
  stream.TargetMemory(target.data(), u32(src.size()));
  stream.CopyStored(src.size());
  EXPECT_TRUE(std::equal(src.begin(), src.end(), target.begin()));
  EXPECT_EQ(stream.memLeft, 0u);
  // dataCrc holds the running register before the final inversion, so its complement is what
  // compares with Crc32.
  EXPECT_EQ(~stream.dataCrc, Crc32(src.data(), src.size()));
  // A write that does not fit is dropped whole; nothing lands after the end.
  const u8 extra[4] = {1, 2, 3, 4};
  stream.WriteUnpacked(extra, 4);
  EXPECT_EQ(target[src.size()], 0xEE);
  // The counter includes the dropped bytes: 150000 + 4.
  EXPECT_EQ(stream.curUnpWrite, i64(src.size()) + 4);
}

TEST_F(PackedStreamTest, CopyStoredWritesAtMostTheSizeAndReadsEverything) {
  std::vector<u8> src = Data(1000);
  std::vector<u8> target(1000, 0);
  stream.SourceMemory(src.data(), src.size());
  stream.TargetMemory(target.data(), 1000);
  // The size limits the output, not the input: all 1000 bytes are read, 600 are written, and the
  // CRC covers those 600.
  stream.CopyStored(600);
  EXPECT_EQ(stream.curUnpWrite, 600);
  EXPECT_EQ(stream.curPackRead, 1000);
  EXPECT_EQ(~stream.dataCrc, Crc32(src.data(), 600));
  // Source byte 600 is 170, so a zero here proves that the copy stopped in time.
  EXPECT_EQ(target[600], 0);
}

TEST_F(PackedStreamTest, TestModeWritesNothingButTakesTheCrc) {
  TempFolder dir;
  DiskFile out;
  ASSERT_TRUE(out.Create(dir.Sub("o.bin").c_str(), nullptr));
  std::vector<u8> src = Data(5000);
  stream.SourceMemory(src.data(), src.size());
  // A null input leaves the memory source in use; the file is just the output.
  stream.Attach(nullptr, &out);
  stream.testMode = true;
  stream.CopyStored(src.size());
  EXPECT_EQ(out.GetLength(), 0);
  EXPECT_EQ(~stream.dataCrc, Crc32(src.data(), src.size()));

  // Without test mode the bytes reach the file; with skipCrc the CRC stays.
  stream.Reset();
  stream.SourceMemory(src.data(), src.size());
  stream.Attach(nullptr, &out);
  stream.skipCrc = true;
  stream.CopyStored(src.size());
  EXPECT_EQ(out.GetLength(), i64(src.size()));
  // 0xFFFFFFFF is the register's start value.
  EXPECT_EQ(stream.dataCrc, 0xFFFFFFFFu);
  out.Close();
  std::string got;
  ASSERT_TRUE(ReadWholeFile(dir.Sub("o.bin"), got));
  EXPECT_TRUE(std::equal(src.begin(), src.end(), reinterpret_cast<const u8*>(got.data())));
}

TEST_F(PackedStreamTest, ResetForgetsSourceAndTarget) {
  std::vector<u8> src = Data(100);
  u8 target[100];
  stream.SourceMemory(src.data(), src.size());
  stream.TargetMemory(target, 100);
  stream.testMode = true;
  stream.Reset();
  EXPECT_FALSE(stream.toMemory);
  EXPECT_FALSE(stream.testMode);
  EXPECT_EQ(stream.source, nullptr);
  EXPECT_EQ(stream.destination, nullptr);
  u8 buf[16];
  // None of the 100 source bytes had been read, so the 0 comes from the missing source, not from
  // an exhausted one.
  EXPECT_EQ(stream.ReadPacked(buf, 16), 0);
}

}  // namespace
