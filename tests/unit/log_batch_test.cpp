#include "ui/log_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Runs = std::vector<std::pair<bool, std::string>>;

void Collect(void* context, bool isError, const char* text) {
  static_cast<Runs*>(context)->emplace_back(isError, text);
}

Runs Drain(LogBatch& batch, unsigned now) {
  Runs runs;
  batch.Drain(Collect, &runs, now);
  return runs;
}

// Ordinary lines are joined with their line ends; an error line is a run of
// its own, without its line end; the order stays.
TEST(LogBatch, RunsKeepTheOrderAndTheErrorLines) {
  static LogBatch batch;
  batch.Drain(Collect, nullptr, 1000);
  EXPECT_FALSE(batch.Add(false, "Extracting a", 1001));
  EXPECT_FALSE(batch.Add(false, "Extracting b", 1002));
  EXPECT_FALSE(batch.Add(true, "CRC failed in b", 1003));
  EXPECT_FALSE(batch.Add(false, "Extracting c", 1004));
  EXPECT_FALSE(batch.Add(true, "x", 1005));
  EXPECT_FALSE(batch.Add(true, "", 1006));
  EXPECT_TRUE(batch.Pending());
  Runs runs = Drain(batch, 1010);
  Runs want = {{false, "Extracting a\r\nExtracting b\r\n"},
               {true, "CRC failed in b"},
               {false, "Extracting c\r\n"},
               {true, "x"},
               {true, ""}};
  EXPECT_EQ(runs, want);
  EXPECT_FALSE(batch.Pending());
  EXPECT_TRUE(Drain(batch, 1011).empty());
}

// A line asks for the hand-over once the interval since the last one has
// passed, also across the wrap of the tick count.
TEST(LogBatch, DueAfterTheInterval) {
  static LogBatch batch;
  const unsigned start = 0xFFFFFFF0u;
  batch.Drain(Collect, nullptr, start);
  EXPECT_FALSE(batch.Add(false, "one", start + 1));
  EXPECT_FALSE(batch.Add(false, "two", start + LogBatch::kInterval - 1));
  EXPECT_TRUE(batch.Add(false, "three", start + LogBatch::kInterval));
  EXPECT_EQ(Drain(batch, start + LogBatch::kInterval), (Runs{{false, "one\r\ntwo\r\nthree\r\n"}}));
}

// A full batch says so before a line is lost; the longest lines are cut to
// what the batch holds rather than overrunning it.
TEST(LogBatch, FullBatchAndLongLines) {
  static LogBatch batch;
  batch.Drain(Collect, nullptr, 0);
  std::string line(1000, 'n');
  std::string all;
  int added = 0;
  while (batch.Fits(line.c_str())) {
    batch.Add(false, line.c_str(), 1);
    all += line + "\r\n";
    added++;
  }
  EXPECT_EQ(added, int(LogBatch::kCapacity / 1002));
  EXPECT_EQ(Drain(batch, 2), (Runs{{false, all}}));
  std::string huge(LogBatch::kCapacity * 2, 'h');
  EXPECT_TRUE(batch.Fits(huge.c_str()));
  batch.Add(true, huge.c_str(), 3);
  Runs runs = Drain(batch, 4);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].second.size(), LogBatch::kCapacity - 2);
}

}  // namespace
