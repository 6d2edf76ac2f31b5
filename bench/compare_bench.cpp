// In-process measurements for bench/compare: LZ decoding in memory against
// zlib inflate and libdeflate, and CRC-32 against zlib's crc32 and
// libdeflate_crc32. Every command prints one line of `key=value` figures
// that the script reads.
//
//   compare_bench pack CORPUS DIR    writes DIR/ours.lz (our level 5 stream,
//                                    filters as vaz a chooses them, made by
//                                    decoder_inputs_tool: this program links
//                                    only the decoders),
//                                    DIR/zlib.raw (zlib level 9, raw deflate)
//                                    and DIR/libdeflate.raw (level 12)
//   compare_bench lz CORPUS DIR N    decodes each stream N times, interleaved
//                                    (ours, zlib, libdeflate, ours, ...), checks
//                                    the bytes, prints the median seconds of
//                                    each and the medians of the per-round
//                                    ratios (reference time / our time)
//   compare_bench crc N              CRC-32 of 64 MiB of random bytes, the
//                                    same way
//
// Our streams are written by the build that packs and read by every build, so
// two builds can be compared on the same bytes.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "crypto/crc32.h"
#include "memory_lz_decoder.h"
#include "unpack/lz_decoder.h"

#if VAZ_HAVE_ZLIB
#include <zlib.h>
#endif
#if VAZ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

using bench::Bytes;
using bench::Now;
using bench::Median;
using bench::MemoryLzDecoder;
#if VAZ_HAVE_ZLIB
using bench::ZlibDeflate;
#endif

using bench::ReadFile;
using bench::WriteFile;

#if VAZ_HAVE_ZLIB

size_t ZlibInflate(const Bytes& packed, Bytes& out) {
  z_stream z{};
  inflateInit2(&z, -15);
  z.next_in = const_cast<u8*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return n;
}
#endif

#if VAZ_HAVE_LIBDEFLATE
Bytes LibdeflateCompress(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}
#endif

int Pack(const std::string& corpus, const std::string& dir) {
  Bytes data;
  if (!ReadFile(corpus, data)) {
    fprintf(stderr, "cannot read %s\n", corpus.c_str());
    return 1;
  }
  const std::string cmd = "'" + bench::ProgramDir() + "/decoder_inputs_tool' lz 5 1 '" + corpus + "' '" + dir +
                          "/ours.lz' > /dev/null";
  bool ok = system(cmd.c_str()) == 0;
#if VAZ_HAVE_ZLIB
  ok = ok && WriteFile(dir + "/zlib.raw", ZlibDeflate(data, 9));
#endif
#if VAZ_HAVE_LIBDEFLATE
  ok = ok && WriteFile(dir + "/libdeflate.raw", LibdeflateCompress(data, 12));
#endif
  if (!ok) fprintf(stderr, "cannot write into %s\n", dir.c_str());
  return ok ? 0 : 1;
}

// Runs the contestants in turn `rounds` times; prints the median time of each
// and the median of the per-round ratios (contestant time / first time).
struct Contestant {
  const char* name;
  std::function<bool()> run;  // false: wrong result
};

int Interleave(int rounds, std::vector<Contestant>& all) {
  std::vector<std::vector<double>> times(all.size());
  for (Contestant& c : all) {
    if (!c.run()) {
      fprintf(stderr, "%s gave a wrong result\n", c.name);
      return 1;
    }
  }
  for (int r = 0; r < rounds; r++) {
    for (size_t i = 0; i < all.size(); i++) {
      double t0 = Now();
      all[i].run();
      times[i].push_back(Now() - t0);
    }
  }
  for (size_t i = 0; i < all.size(); i++) printf("%s%s_s=%.6f", i ? " " : "", all[i].name, Median(times[i]));
  for (size_t i = 1; i < all.size(); i++) {
    std::vector<double> ratios;
    for (int r = 0; r < rounds; r++) ratios.push_back(times[i][r] / times[0][r]);
    printf(" %s_ratio=%.4f", all[i].name, Median(ratios));
  }
  printf("\n");
  return 0;
}

int Lz(const std::string& corpus, const std::string& dir, int rounds) {
  Bytes data, ours;
  if (!ReadFile(corpus, data) || !ReadFile(dir + "/ours.lz", ours)) {
    fprintf(stderr, "missing %s or %s/ours.lz\n", corpus.c_str(), dir.c_str());
    return 1;
  }
  Bytes out(data.size());
  MemoryLzDecoder dec;
  std::vector<Contestant> all;
  all.push_back({"ours", [&] {
                   memset(out.data(), 0, 4096);
                   return dec.Run(ours, out) == data.size() && out == data;
                 }});
#if VAZ_HAVE_ZLIB
  Bytes zlib;
  if (ReadFile(dir + "/zlib.raw", zlib))
    all.push_back({"zlib", [&] {
                     memset(out.data(), 0, 4096);
                     return ZlibInflate(zlib, out) == data.size() && out == data;
                   }});
#endif
#if VAZ_HAVE_LIBDEFLATE
  Bytes ld;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  if (ReadFile(dir + "/libdeflate.raw", ld))
    all.push_back({"libdeflate", [&] {
                     memset(out.data(), 0, 4096);
                     size_t actual = 0;
                     libdeflate_deflate_decompress(d, ld.data(), ld.size(), out.data(), out.size(), &actual);
                     return actual == data.size() && out == data;
                   }});
#endif
  // The comparison with the corpus is part of every check run only: the timed
  // runs are the decoding alone.
  std::vector<Contestant> timed;
  timed.push_back({"ours", [&] { return dec.Run(ours, out) != 0; }});
#if VAZ_HAVE_ZLIB
  if (!zlib.empty()) timed.push_back({"zlib", [&] { return ZlibInflate(zlib, out) != 0; }});
#endif
#if VAZ_HAVE_LIBDEFLATE
  if (!ld.empty())
    timed.push_back({"libdeflate", [&] {
                       size_t actual = 0;
                       libdeflate_deflate_decompress(d, ld.data(), ld.size(), out.data(), out.size(), &actual);
                       return actual != 0;
                     }});
#endif
  for (Contestant& c : all) {
    if (!c.run()) {
      fprintf(stderr, "%s: decoding gave different bytes\n", c.name);
      return 1;
    }
  }
  int rc = Interleave(rounds, timed);
#if VAZ_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(d);
#endif
  return rc;
}

volatile u32 gSink;

int Crc(int rounds) {
  Bytes data(64u << 20);
  std::mt19937 rng(12345);
  for (auto& b : data) b = u8(rng());
  const u32 want = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size());
  std::vector<Contestant> timed;
  timed.push_back({"ours", [&] { return (gSink = ~CrcUpdate(0xFFFFFFFFu, data.data(), data.size())) == want; }});
#if VAZ_HAVE_ZLIB
  timed.push_back({"zlib", [&] { return (gSink = u32(crc32(0, data.data(), uInt(data.size())))) == want; }});
#endif
#if VAZ_HAVE_LIBDEFLATE
  timed.push_back({"libdeflate", [&] { return (gSink = libdeflate_crc32(0, data.data(), data.size())) == want; }});
#endif
  return Interleave(rounds, timed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "pack") == 0) return Pack(argv[2], argv[3]);
  if (argc == 5 && strcmp(argv[1], "lz") == 0) return Lz(argv[2], argv[3], atoi(argv[4]));
  if (argc == 3 && strcmp(argv[1], "crc") == 0) return Crc(atoi(argv[2]));
  fprintf(stderr,
          "usage: compare_bench pack CORPUS DIR\n"
          "       compare_bench lz CORPUS DIR ROUNDS\n"
          "       compare_bench crc ROUNDS\n");
  return 2;
}
