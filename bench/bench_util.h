// Small pieces every benchmark program uses: byte vectors, the folder of a
// source file, a clock, the median, and zlib's raw deflate as the reference.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/base.h"

#if VAZ_HAVE_ZLIB
#include <zlib.h>
#endif

namespace bench {

typedef std::vector<u8> Bytes;

inline std::string Dirname(const char* path) {
  std::string s(path);
  size_t k = s.rfind('/');
  return k == std::string::npos ? std::string(".") : s.substr(0, k);
}

inline double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

#if VAZ_HAVE_ZLIB
// A raw deflate stream (no header, no checksum) at level.
inline Bytes ZlibDeflate(const Bytes& data, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(data.size())));
  z.next_in = const_cast<u8*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
#endif

}  // namespace bench
