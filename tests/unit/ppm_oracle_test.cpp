// The PPM model against an independent implementation: the 7z archiver of
// the host writes PPMd var.H streams in its own container with its own range
// coder (a carry-propagating coder with a 5-byte start). Our model, driven by
// an adapter for that coder, must decode them bit-exactly, also when the model
// memory runs out and both models restart.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/ppm_test_data.h"
#include "unpack/ppm_model.h"

namespace {

// The range decoder of the 7z binding: no low register, range kept at 2^24 or
// more, and a binary escape that takes the whole remainder of the range.
class SevenZipRangeDecoder {
 public:
  explicit SevenZipRangeDecoder(PpmMemorySource& source) : src(source) {}
  bool Start() {
    code = 0;
    range = 0xFFFFFFFFu;
    if (src.NextByte() != 0) return false;
    for (int i = 0; i < 4; i++) code = (code << 8) | src.NextByte();
    return code < 0xFFFFFFFFu;
  }
  u32 Scale(u32 total) { return range /= total; }
  u32 Offset() const { return code; }
  void Take(u32 lo, u32 size) {
    code -= lo * range;
    range *= size;
    Normalize();
  }
  bool TakeBinary(u32 p) {
    u32 bound = (range >> 14) * p;
    bool hit = code < bound;
    if (hit) {
      range = bound;
    } else {
      code -= bound;
      range -= bound;
    }
    Normalize();
    return hit;
  }

 private:
  void Normalize() {
    while (range < (1u << 24)) {
      code = (code << 8) | src.NextByte();
      range <<= 8;
    }
  }
  PpmMemorySource& src;
  u32 code = 0;
  u32 range = 0;
};

std::string FindTool(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

std::string SevenZip() {
  static std::string tool;
  static bool searched = false;
  if (searched) return tool;
  searched = true;
  tool = FindTool("7z");
  if (tool.empty()) tool = FindTool("7zz");
  if (tool.empty() && geteuid() == 0) {
    int rc = system("DEBIAN_FRONTEND=noninteractive apt-get install -y -q 7zip >/dev/null 2>&1");
    (void)rc;
    tool = FindTool("7z");
    if (tool.empty()) tool = FindTool("7zz");
  }
  return tool;
}

bool WriteFile(const std::string& path, const std::vector<u8>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

std::vector<u8> ReadFile(const std::string& path) {
  std::vector<u8> data;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return data;
  u8 buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

u64 Le64(const u8* p) {
  u64 v = 0;
  for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
  return v;
}

// What the test needs from a .7z file with an uncompressed header and one
// PPMd-coded file: the packed stream (it starts right after the 32-byte
// signature header and ends where the end header begins) and the coder
// properties (order, memory size) found in the end header.
struct SevenZipStream {
  std::vector<u8> packed;
  int order = 0;
  u32 memory = 0;
};

bool ParseSevenZip(const std::vector<u8>& file, SevenZipStream* out, std::string* why) {
  static const u8 kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  if (file.size() < 32 || memcmp(file.data(), kSignature, 6) != 0) {
    *why = "no 7z signature";
    return false;
  }
  u64 headerOffset = Le64(&file[12]);
  u64 headerSize = Le64(&file[20]);
  if (32 + headerOffset + headerSize > file.size() || headerSize == 0) {
    *why = "end header outside the file";
    return false;
  }
  const u8* header = &file[32 + headerOffset];
  if (header[0] != 0x01) {
    *why = "the end header is not a plain header";
    return false;
  }
  // Coder record: flags 0x23 (3-byte id, with properties), id 03 04 01,
  // property size 5, then order and the memory size (32-bit little endian).
  static const u8 kCoder[5] = {0x23, 0x03, 0x04, 0x01, 0x05};
  for (u64 i = 0; i + 10 <= headerSize; i++) {
    if (memcmp(header + i, kCoder, 5) == 0) {
      out->order = header[i + 5];
      out->memory = u32(header[i + 6]) | (u32(header[i + 7]) << 8) | (u32(header[i + 8]) << 16) |
                    (u32(header[i + 9]) << 24);
      out->packed.assign(file.begin() + 32, file.begin() + 32 + long(headerOffset));
      return true;
    }
  }
  *why = "no PPMd coder in the header";
  return false;
}

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string t = std::string(base != nullptr && *base ? base : "/tmp") + "/vaz_ppm_XXXXXX";
    std::vector<char> buf(t.begin(), t.end());
    buf.push_back(0);
    if (mkdtemp(buf.data()) != nullptr) path = buf.data();
  }
  ~TempDir() {
    if (!path.empty()) {
      std::string cmd = "rm -rf '" + path + "'";
      int rc = system(cmd.c_str());
      (void)rc;
    }
  }
  std::string path;
};

// Binary data: our own executable (code, tables, strings), repeated when it
// is shorter than n.
std::vector<u8> ExecutableBytes(size_t n) {
  std::vector<u8> exe = ReadFile("/proc/self/exe");
  std::vector<u8> out;
  while (!exe.empty() && out.size() < n) out.insert(out.end(), exe.begin(), exe.end());
  out.resize(n);
  return out;
}

struct OracleCase {
  const char* name;
  int order;
  u32 mib;
  bool viaStdin;       // keeps the archiver from shrinking the memory for a small input
  bool mustRestart;    // the case is meant to exhaust the model memory
};

void RunOracle(const OracleCase& c, const std::vector<u8>& data) {
  SCOPED_TRACE(testing::Message() << c.name << " order " << c.order << " memory " << c.mib
                                  << " MiB, " << data.size() << " bytes");
  std::string tool = SevenZip();
  if (tool.empty()) GTEST_SKIP() << "no 7z archiver on this machine (install the 7zip package)";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::string input = dir.path + "/input.bin";
  std::string archive = dir.path + "/out.7z";
  ASSERT_TRUE(WriteFile(input, data));
  char method[64];
  snprintf(method, sizeof method, "-m0=PPMd:o=%d:mem=%um", c.order, c.mib);
  // Through a pipe the archiver cannot see the input size in advance.
  std::string cmd = c.viaStdin ? "cat '" + input + "' | " : "";
  cmd += "'" + tool + "' a -bd -bso0 -bsp0 -y -mhc=off " + method + " ";
  if (c.viaStdin)
    cmd += "-si '" + archive + "'";
  else
    cmd += "'" + archive + "' '" + input + "'";
  cmd += " >/dev/null 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;

  SevenZipStream stream;
  std::string why;
  ASSERT_TRUE(ParseSevenZip(ReadFile(archive), &stream, &why)) << why;
  ASSERT_EQ(stream.order, c.order);
  ASSERT_EQ(stream.memory, c.mib << 20) << "the archiver changed the memory size";

  PpmModel model;
  model.alloc.OpenBytes(stream.memory);
  model.StartModel(stream.order);
  PpmMemorySource src(stream.packed.data(), stream.packed.size());
  SevenZipRangeDecoder rc(src);
  ASSERT_TRUE(rc.Start());
  u32 restarts = 0;
  size_t firstDifference = data.size();
  for (size_t i = 0; i < data.size(); i++) {
    u32 before = model.RestartCount();
    int b = model.DecodeSymbol(rc);
    restarts += model.RestartCount() - before;
    if (b != data[i]) {
      firstDifference = i;
      break;
    }
  }
  EXPECT_EQ(firstDifference, data.size()) << "decoded bytes differ from the input";
  EXPECT_LE(src.pos, stream.packed.size() + 4) << "read past the packed stream";
  if (c.mustRestart) {
    EXPECT_GT(restarts, 0u) << "the case should exhaust the model memory";
  }
  if (restarts > 0) printf("  %s, order %d, %u MiB: %u restarts\n", c.name, c.order, c.mib, restarts);
}

TEST(PpmOracle, TextAtEachOrder) {
  std::vector<u8> text = PpmTestText(256 << 10, 1);
  for (int order : {2, 6, 16, 32}) RunOracle({"text", order, 1, false, false}, text);
}

TEST(PpmOracle, BinaryAtEachOrder) {
  std::vector<u8> exe = ExecutableBytes(384 << 10);
  for (int order : {2, 6, 16, 32}) RunOracle({"executable", order, 1, false, order >= 16}, exe);
  std::vector<u8> records = PpmTestRecords(256 << 10, 99);
  for (int order : {2, 16}) RunOracle({"records", order, 1, false, false}, records);
}

TEST(PpmOracle, MemoryExhaustionRestarts) {
  std::vector<u8> text = PpmTestText(3 << 20, 2);
  RunOracle({"text", 16, 1, false, true}, text);
  RunOracle({"text", 32, 1, false, true}, text);
}

// Text files every Debian system has.
std::vector<u8> MachineText(size_t n) {
  std::vector<u8> out;
  for (const char* name : {"GPL-3", "LGPL-3", "GPL-2", "Apache-2.0", "Artistic", "MPL-2.0"}) {
    std::vector<u8> f = ReadFile(std::string("/usr/share/common-licenses/") + name);
    out.insert(out.end(), f.begin(), f.end());
  }
  if (out.size() > n) out.resize(n);
  return out;
}

TEST(PpmOracle, LicenceTexts) {
  std::vector<u8> text = MachineText(1 << 20);
  if (text.size() < 4096) GTEST_SKIP() << "no licence texts in /usr/share/common-licenses";
  RunOracle({"licences", 4, 1, false, false}, text);
  RunOracle({"licences", 24, 1, false, false}, text);
}

TEST(PpmOracle, LargerMemories) {
  std::vector<u8> text = PpmTestText(2 << 20, 3);
  RunOracle({"text", 6, 16, false, false}, text);
  RunOracle({"text", 32, 16, false, false}, text);
  std::vector<u8> exe = ExecutableBytes(1 << 20);
  RunOracle({"executable", 32, 16, false, false}, exe);
  RunOracle({"small text", 6, 256, true, false}, PpmTestText(128 << 10, 4));
  RunOracle({"small executable", 16, 256, true, false}, ExecutableBytes(128 << 10));
}

}  // namespace

#endif  // _WIN32
