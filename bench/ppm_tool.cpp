// Packs a file into one PPM entry, or decodes such an entry, for the
// comparison script (bench/ppm_compare.sh), which times whole processes.
//
//   ppm_tool c ORDER MIB INPUT OUTPUT   pack INPUT
//   ppm_tool d INPUT [OUTPUT]           decode; prints the size and CRC-32
//
// Decoding runs as in the extractor: DecodeByte over the entry, the escape
// codes interpreted, the output going through a 4 MiB window whose full
// stretches are checksummed (and written when OUTPUT is given).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "crypto/crc32.h"
#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

bool ReadWhole(const char* path, std::vector<u8>* data) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  u8 buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + n);
  fclose(f);
  return true;
}

bool WriteWhole(const char* path, const std::vector<u8>& data) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

class Window {
 public:
  static constexpr u32 kSize = 1u << 22;
  explicit Window(FILE* sink) : buf(new u8[kSize]), out(sink) {}
  ~Window() { delete[] buf; }
  void Put(u8 b) {
    buf[pos++] = b;
    if (pos == kSize) Flush();
  }
  void Copy(u32 length, u32 distance) {
    for (u32 i = 0; i < length; i++) Put(buf[(pos - distance) & (kSize - 1)]);
  }
  void Flush() {
    crc = CrcUpdate(crc, buf, pos);
    if (out != nullptr) fwrite(buf, 1, pos, out);
    total += pos;
    pos = 0;
  }
  u8* buf;
  FILE* out;
  u32 pos = 0;
  u32 crc = 0xFFFFFFFFu;
  u64 total = 0;
};

int Decode(const char* input, const char* output) {
  std::vector<u8> packed;
  if (!ReadWhole(input, &packed)) {
    fprintf(stderr, "cannot read %s\n", input);
    return 2;
  }
  FILE* sink = nullptr;
  if (output != nullptr && (sink = fopen(output, "wb")) == nullptr) return 2;
  PpmModel model;
  PpmMemorySource src(packed.data(), packed.size());
  Window w(sink);
  int escape = 2;
  bool ok = model.BeginBlock(src, escape);
  while (ok) {
    int c = model.DecodeByte(src);
    if (c < 0) {
      ok = false;
      break;
    }
    if (c != escape) {
      w.Put(u8(c));
      continue;
    }
    int code = model.DecodeByte(src);
    if (code == 2 || code < 0) break;
    if (code == 0) {
      ok = model.BeginBlock(src, escape);
    } else if (code == 4) {
      int b[4];
      for (int& v : b) v = model.DecodeByte(src);
      w.Copy(u32(b[3]) + 32, u32((b[0] << 16) | (b[1] << 8) | b[2]) + 2);
    } else if (code == 5) {
      w.Copy(u32(model.DecodeByte(src)) + 4, 1);
    } else {
      w.Put(u8(c));
    }
  }
  w.Flush();
  if (sink != nullptr) fclose(sink);
  printf("%llu bytes, CRC %08X%s\n", (unsigned long long)w.total, ~w.crc, ok ? "" : " (damaged)");
  return ok ? 0 : 1;
}

int Pack(int order, int mib, const char* input, const char* output) {
  std::vector<u8> data;
  if (!ReadWhole(input, &data)) {
    fprintf(stderr, "cannot read %s\n", input);
    return 2;
  }
  PpmParams p;
  p.order = PpmEncoder::NearestOrder(order);
  p.memoryMiB = mib;
  std::vector<u8> packed = PpmPackEntry(data.data(), data.size(), p);
  if (packed.empty() || !WriteWhole(output, packed)) return 2;
  printf("%zu -> %zu bytes (order %d, %d MiB)\n", data.size(), packed.size(), p.order, mib);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "c") == 0) return Pack(atoi(argv[2]), atoi(argv[3]), argv[4], argv[5]);
  if ((argc == 3 || argc == 4) && strcmp(argv[1], "d") == 0) return Decode(argv[2], argc == 4 ? argv[3] : nullptr);
  fprintf(stderr, "usage: ppm_tool c ORDER MIB INPUT OUTPUT | ppm_tool d INPUT [OUTPUT]\n");
  return 2;
}
