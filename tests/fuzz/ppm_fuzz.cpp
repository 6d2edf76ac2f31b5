// PPM blocks from arbitrary bytes. The first byte picks the mode:
//
// even: the rest is a PPM entry as the LZ decoder would see it: a block
//   header, then DecodeByte with the escape codes (0 reads another block
//   header, 2 ends, 4 and 5 copy); the memory byte of a new-model header is
//   taken modulo 4 (1 to 4 MiB) to keep runs fast. Invariants: no fault, the
//   output stays within its cap, decoding ends.
// odd: the rest is data for our encoder (order from the mode byte, 1 MiB);
//   the block must decode back to the same bytes and consume all of itself.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "pack/ppm_encoder.h"
#include "unpack/ppm_model.h"

namespace {

constexpr size_t kOutputCap = 1 << 20;
// Bytes past the input that decoding may read: the LZ decoder ends a PPM
// block once its input is consumed past the end by its 30-byte refill margin.
constexpr size_t kReadPastEnd = 64;

// Byte source that narrows the memory byte of the block header being read.
struct FuzzSource {
  const u8* data;
  size_t size;
  size_t pos = 0;
  int headerIndex = -1;  // position within a block header, -1 outside
  u8 flags = 0;
  u8 NextByte() {
    u8 b = pos < size ? data[pos] : 0;
    pos++;
    if (headerIndex == 0) {
      flags = b;
      headerIndex = 1;
    } else if (headerIndex == 1) {
      if (flags & 0x20) b &= 3;
      headerIndex = -1;
    }
    return b;
  }
  bool BeginBlock(PpmModel& model, int& escape) {
    headerIndex = 0;
    bool ok = model.BeginBlock(*this, escape);
    headerIndex = -1;
    return ok;
  }
};

// One model for the entries and one for the round trips, kept across inputs
// with their memory (allocating it per input would cost more than decoding);
// each input starts them afresh.
PpmModel& EntryModel() {
  static PpmModel* model = new PpmModel;
  return *model;
}

void DecodeEntry(const u8* data, size_t size) {
  PpmModel& model = EntryModel();
  model.ForgetModel();
  FuzzSource src{data, size};
  int escape = 2;
  std::vector<u8> out;
  out.reserve(4096);
  auto copy = [&out](size_t length, size_t distance) {
    for (size_t i = 0; i < length && out.size() < kOutputCap; i++)
      out.push_back(distance <= out.size() ? out[out.size() - distance] : 0);
  };
  if (!src.BeginBlock(model, escape)) return;
  // Past the input the source gives zeros; a stream may decode into them for
  // a while, as in the LZ decoder, but not past the output cap.
  while (out.size() < kOutputCap && src.pos < size + kReadPastEnd) {
    int c = model.DecodeByte(src);
    if (c < 0) return;
    if (c != escape) {
      out.push_back(u8(c));
      continue;
    }
    int code = model.DecodeByte(src);
    if (code == 0) {
      if (!src.BeginBlock(model, escape)) return;
    } else if (code == 2 || code < 0) {
      return;
    } else if (code == 4) {
      int b[4];
      for (int& v : b) {
        v = model.DecodeByte(src);
        if (v < 0) return;
      }
      copy(size_t(b[3]) + 32, size_t((b[0] << 16) | (b[1] << 8) | b[2]) + 2);
    } else if (code == 5) {
      int b = model.DecodeByte(src);
      if (b < 0) return;
      copy(size_t(b) + 4, 1);
    } else {
      out.push_back(u8(c));
    }
  }
}

void RoundTrip(u8 mode, const u8* data, size_t size) {
  PpmParams p;
  p.order = PpmEncoder::NearestOrder(2 + (mode >> 1) % 63);
  p.memoryMiB = 1;
  static PpmEncoder* encoder = new PpmEncoder;
  static PpmModel* decoder = new PpmModel;
  static std::vector<u8> packed;
  // As PpmPackEntry does it, with the encoder's escape byte back at its start.
  packed.clear();
  encoder->SetEscape(2);
  if (!encoder->BeginBlock(&packed, p, true, PpmEncoder::RarestByte(data, size))) abort();
  encoder->EncodeData(data, size);
  encoder->EndEntry();
  if (packed.empty()) abort();
  PpmModel& model = *decoder;
  model.ForgetModel();
  PpmMemorySource src(packed.data(), packed.size());
  int escape = 2;
  if (!model.BeginBlock(src, escape)) abort();
  size_t n = 0;
  for (;;) {
    int c = model.DecodeByte(src);
    if (c < 0) abort();
    if (c == escape) {
      int code = model.DecodeByte(src);
      if (code == 2) break;
      if (code != 1) abort();
    }
    if (n >= size || data[n] != c) abort();
    n++;
  }
  if (n != size || src.pos != packed.size()) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  u8 mode = data[0];
  if (mode & 1)
    RoundTrip(mode, data + 1, size - 1);
  else
    DecodeEntry(data + 1, size - 1);
  return 0;
}
