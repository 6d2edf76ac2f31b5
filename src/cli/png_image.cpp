/*
 * Turns a PNG image held in memory into a 24-bit BMP, with its own DEFLATE decoder. PngToBmp walks
 * the chunks, collects compressed data, palette and transparency, and gives the joined data to
 * Inflate. Inflate reads the block headers from a BitSource and has InflateBlock decode the
 * compressed blocks with two Huffman tables. The blocks append to one output vector, which doubles
 * as the history that back-references copy from. The inflated rows are then unfiltered, widened to
 * 8-bit colours and blended over the background.
 */
#include "cli/png_image.h"

#include <string.h>

namespace {

// ---- Inflate ------------------------------------------------------------------

class BitSource {
 public:
  // Keeps only the pointer, so the buffer has to outlive the reader.
  BitSource(const u8* data, size_t size) : data_(data), size_(size) {}
  // False once the input is used up.
  bool Bits(int n, u32* value) {
    // New bytes go in above the bits already held, so the lowest bit of a byte comes out first.
    // Loading stops once n bits are there, which leaves fewer than 8 over after a call. With n = 0
    // nothing is read and the value is 0; the length and distance codes without extra bits rely on
    // that.
    while (count_ < n) {
      if (pos_ >= size_) return false;
      bits_ |= u32(data_[pos_++]) << count_;
      count_ += 8;
    }
    *value = bits_ & ((1u << n) - 1);
    bits_ >>= n;
    count_ -= n;
    return true;
  }
  // Dropping the held bits is enough: fewer than 8 are left over from earlier reads, and pos_
  // already stands at the next whole byte.
  void AlignToByte() {
    bits_ = 0;
    count_ = 0;
  }
  // Copies from pos_ and ignores bits still held, so AlignToByte has to come first.
  bool Bytes(size_t n, std::vector<u8>* out) {
    if (pos_ + n > size_) return false;
    out->insert(out->end(), data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return true;
  }

 private:
  const u8* data_;
  size_t size_, pos_ = 0;
  u32 bits_ = 0;
  int count_ = 0;
};

// A canonical Huffman code from its code lengths, decoded bit by bit.
class Huffman {
 public:
  // Sorts the used symbols by code length and, within a length, by symbol number. Canonical codes
  // are handed out in that order, so the counts and this list are all Decode needs. Lengths 2, 1,
  // 3, 3 for symbols 0 to 3 give symbols_ = 1, 0, 2, 3.
  bool Build(const u8* lengths, int n) {
    memset(count_, 0, sizeof count_);
    for (int i = 0; i < n; i++) count_[lengths[i]]++;
    // Length 0 marks an unused symbol, which must not take up a code.
    count_[0] = 0;
    // The number of codes still free at the current length; it doubles with each further bit. A
    // code that leaves some unassigned is accepted, and Decode fails if the input uses one.
    int left = 1;
    for (int len = 1; len <= 15; len++) {
      left = left * 2 - count_[len];
      if (left < 0) return false;  // over-subscribed
    }
    int offsets[16];
    offsets[1] = 0;
    for (int len = 1; len < 15; len++) offsets[len + 1] = offsets[len] + count_[len];
    symbols_.assign(size_t(n), 0);
    for (int i = 0; i < n; i++)
      if (lengths[i] != 0) symbols_[size_t(offsets[lengths[i]]++)] = u16(i);
    return true;
  }
  // Codes arrive highest bit first, so they are taken one bit at a time. first is the lowest code
  // of the current length and index its place in symbols_. With the lengths 2, 1, 3, 3 the bits
  // 110 pass lengths 1 and 2, reach first = 6 and index = 2 at length 3, and give symbols_[2] = 2.
  bool Decode(BitSource& in, int* symbol) const {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= 15; len++) {
      u32 bit;
      if (!in.Bits(1, &bit)) return false;
      code |= int(bit);
      int count = count_[len];
      if (code - count < first) {
        *symbol = symbols_[size_t(index + (code - first))];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

 private:
  int count_[16];
  std::vector<u16> symbols_;
};

// Indexed by length symbol minus 257; the extra bits are added to the base. Symbol 266 is entry 9:
// base 13 and one extra bit, so length 13 or 14.
const u16 kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const u8 kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const u16 kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u8 kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Decodes up to the end-of-block symbol 256. Bytes written before a failure stay in out.
bool InflateBlock(BitSource& in, const Huffman& lit, const Huffman& dist, std::vector<u8>* out) {
  for (;;) {
    int symbol;
    if (!lit.Decode(in, &symbol)) return false;
    if (symbol < 256) {
      out->push_back(u8(symbol));
      continue;
    }
    if (symbol == 256) return true;
    symbol -= 257;
    // The fixed code also assigns symbols 286 and 287, which have no entry in the length tables.
    if (symbol >= 29) return false;
    u32 extra;
    if (!in.Bits(kLengthExtra[symbol], &extra)) return false;
    size_t length = kLengthBase[symbol] + extra;
    int d;
    if (!dist.Decode(in, &d) || d >= 30) return false;
    if (!in.Bits(kDistanceExtra[d], &extra)) return false;
    size_t distance = kDistanceBase[d] + extra;
    if (distance > out->size()) return false;
    size_t from = out->size() - distance;
    // Goes byte by byte because the source may overlap what is being written: distance 1 with
    // length 5 repeats the last byte five times. An index is used since push_back can move the
    // buffer.
    for (size_t i = 0; i < length; i++) out->push_back((*out)[from + i]);
  }
}

}  // namespace

// Appends to out without clearing it, because a back-reference may reach into earlier blocks.
bool Inflate(const u8* data, size_t size, std::vector<u8>* out) {
  BitSource in(data, size);
  for (;;) {
    u32 last, type;
    if (!in.Bits(1, &last) || !in.Bits(2, &type)) return false;
    if (type == 0) {
      in.AlignToByte();
      std::vector<u8> header;
      if (!in.Bytes(4, &header)) return false;
      // A stored block gives its length twice, the second time with all bits inverted, as a check
      // before the bytes are copied.
      u32 len = header[0] | (header[1] << 8), nlen = header[2] | (header[3] << 8);
      if ((len ^ 0xFFFF) != nlen || !in.Bytes(len, out)) return false;
    } else if (type == 1) {
      u8 lengths[288 + 30];
      for (int i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
      // Only 30 of the 32 five-bit codes are assigned; the other two make Decode fail.
      for (int i = 0; i < 30; i++) lengths[288 + i] = 5;
      Huffman lit, dist;
      if (!lit.Build(lengths, 288) || !dist.Build(lengths + 288, 30) || !InflateBlock(in, lit, dist, out)) return false;
    } else if (type == 2) {
      u32 hlit, hdist, hclen;
      if (!in.Bits(5, &hlit) || !in.Bits(5, &hdist) || !in.Bits(4, &hclen)) return false;
      // The lengths of the length code are sent in this order, and those not sent stay 0.
      static const u8 kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
      u8 codeLengths[19] = {0};
      for (u32 i = 0; i < hclen + 4; i++) {
        u32 v;
        if (!in.Bits(3, &v)) return false;
        codeLengths[kOrder[i]] = u8(v);
      }
      Huffman lengthCode;
      if (!lengthCode.Build(codeLengths, 19)) return false;
      u8 lengths[286 + 32] = {0};
      u32 total = hlit + 257 + hdist + 1;
      for (u32 i = 0; i < total;) {
        int symbol;
        if (!lengthCode.Decode(in, &symbol)) return false;
        u32 repeat = 0, v;
        u8 value = 0;
        if (symbol < 16) {
          lengths[i++] = u8(symbol);
          continue;
        }
        // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first; 17 and 18
        // write runs of zeros, 3 to 10 and 11 to 138 long.
        if (symbol == 16) {
          if (i == 0 || !in.Bits(2, &v)) return false;
          value = lengths[i - 1];
          repeat = 3 + v;
        } else if (symbol == 17) {
          if (!in.Bits(3, &v)) return false;
          repeat = 3 + v;
        } else {
          if (!in.Bits(7, &v)) return false;
          repeat = 11 + v;
        }
        if (i + repeat > total) return false;
        while (repeat-- > 0) lengths[i++] = value;
      }
      Huffman lit, dist;
      // Both tables were read as one list since a run may cross from one into the other; the first
      // hlit + 257 lengths belong to literals and lengths.
      if (!lit.Build(lengths, int(hlit + 257)) || !dist.Build(lengths + hlit + 257, int(hdist + 1)) ||
          !InflateBlock(in, lit, dist, out))
        return false;
    } else {
      return false;
    }
    if (last) return true;
  }
}

// ---- PNG ------------------------------------------------------------------------------

namespace {

u32 Be32(const u8* p) { return (u32(p[0]) << 24) | (u32(p[1]) << 16) | (u32(p[2]) << 8) | p[3]; }

// Picks whichever of left, up and upper left is nearest to a + b - c; on a tie a goes before b and
// b before c. For 10, 20, 15 the estimate is 15, so c is taken.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

}  // namespace

bool IsPngFile(const std::vector<u8>& b) { return b.size() >= 8 && memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

bool PngToBmp(const std::vector<u8>& png, u32 background, std::vector<u8>* bmp, std::string* error) {
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  if (!IsPngFile(png)) return fail("not a PNG image");
  u32 width = 0, height = 0;
  int depth = 0, colorType = -1;
  std::vector<u8> idat, palette, alphaTable;
  bool ended = false;
  // A chunk has 12 bytes besides its data: length, type and checksum. The loop condition keeps the
  // subtraction below from wrapping. A 13-byte IHDR at 8 moves p to 33.
  for (size_t p = 8; p + 12 <= png.size();) {
    u32 length = Be32(&png[p]);
    if (length > png.size() - p - 12) return fail("a PNG chunk runs past the end of the file");
    const u8* type = &png[p + 4];
    const u8* d = &png[p + 8];
    if (memcmp(type, "IHDR", 4) == 0) {
      if (length < 13) return fail("the PNG header is cut short");
      width = Be32(d);
      height = Be32(d + 4);
      depth = d[8];
      colorType = d[9];
      if (d[12] != 0) return fail("an interlaced PNG image: save it without interlacing");
    } else if (memcmp(type, "PLTE", 4) == 0) {
      palette.assign(d, d + length);
    } else if (memcmp(type, "tRNS", 4) == 0) {
      alphaTable.assign(d, d + length);
    } else if (memcmp(type, "IDAT", 4) == 0) {
      // The image data may be split over several IDAT chunks at any byte, so it is joined before
      // decoding.
      idat.insert(idat.end(), d, d + length);
    } else if (memcmp(type, "IEND", 4) == 0) {
      ended = true;
      break;
    }
    p += 12 + length;
  }
  // Width and height are still 0 when there was no IHDR, so this covers that too.
  if (!ended || width == 0 || height == 0) return fail("not a complete PNG image");
  // The limit also keeps the BMP sizes within u32: 8192 x 8192 x 3 + 54 is about 201 million.
  if (width > 8192 || height > 8192) return fail("the PNG image is larger than 8192 pixels");
  int channels;
  switch (colorType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return fail("an unknown PNG colour type");
  }
  bool depthOk = depth == 8 || (depth == 16 && colorType != 3) || ((colorType == 0 || colorType == 3) && depth < 8 &&
                                                                   (depth == 1 || depth == 2 || depth == 4));
  if (!depthOk) return fail("an unknown PNG bit depth");
  if (colorType == 3 && palette.empty()) return fail("a PNG palette image without a palette");
  // The zlib stream: two header bytes, DEFLATE data, a checksum.
  if (idat.size() < 2 || (idat[0] & 0x0F) != 8 || ((idat[0] << 8) | idat[1]) % 31 != 0)
    return fail("the PNG image data is not a zlib stream");
  std::vector<u8> raw;
  if (!Inflate(idat.data() + 2, idat.size() - 2, &raw)) return fail("the PNG image data is damaged");
  size_t bitsPerPixel = size_t(channels) * size_t(depth);
  size_t stride = (size_t(width) * bitsPerPixel + 7) / 8;
  // The filters work on bytes, so the left neighbour is one whole pixel back, or one byte back
  // when pixels are smaller than a byte.
  size_t bpp = bitsPerPixel >= 8 ? bitsPerPixel / 8 : 1;
  if (raw.size() < (stride + 1) * height) return fail("the PNG image data is cut short");
  // Undo the row filters.
  std::vector<u8> rows(stride * height);
  for (u32 y = 0; y < height; y++) {
    u8 filter = raw[y * (stride + 1)];
    const u8* in = &raw[y * (stride + 1) + 1];
    u8* row = &rows[y * stride];
    const u8* up = y > 0 ? &rows[(y - 1) * stride] : nullptr;
    for (size_t x = 0; x < stride; x++) {
      // Neighbours outside the image count as 0. They are read from rows, already unfiltered,
      // which is why rows go top down and bytes left to right.
      int a = x >= bpp ? row[x - bpp] : 0, b = up != nullptr ? up[x] : 0, c = up != nullptr && x >= bpp ? up[x - bpp] : 0;
      int v = in[x];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: return fail("an unknown PNG row filter");
      }
      row[x] = u8(v);
    }
  }
  // Samples to colours, laid over the background. A raw sample is the value as
  // stored (16 bits at depth 16), a colour sample that value in 8 bits.
  auto rawSample = [&](const u8* row, size_t index) -> u32 {
    if (depth == 16) return (u32(row[index * 2]) << 8) | row[index * 2 + 1];
    if (depth == 8) return row[index];
    // Small samples are packed from the high bit down: at depth 2, index 5 starts at bit 10, so
    // byte 1 is shifted right by 4.
    size_t bit = index * size_t(depth);
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
  };
  auto sample = [&](const u8* row, size_t index) -> u32 {
    u32 v = rawSample(row, index);
    if (depth == 16) return v >> 8;
    // Stretches to the full range, so 2 at depth 2 becomes 2 * 255 / 3 = 170. Palette indexes must
    // stay as they are.
    if (depth < 8 && colorType != 3) return v * 255 / ((1u << depth) - 1);
    return v;
  };
  // The one transparent grey or colour of tRNS, when given.
  auto keyed = [&](const u8* row, size_t x) {
    // Compares stored values, since tRNS gives the key at the image's own depth and scaling to 8
    // bits would merge different 16-bit samples.
    if (colorType == 0 && alphaTable.size() >= 2)
      return rawSample(row, x) == ((u32(alphaTable[0]) << 8) | alphaTable[1]);
    if (colorType == 2 && alphaTable.size() >= 6) {
      for (int c = 0; c < 3; c++)
        if (rawSample(row, x * 3 + size_t(c)) != ((u32(alphaTable[2 * c]) << 8) | alphaTable[2 * c + 1])) return false;
      return true;
    }
    return false;
  };
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16.
  u32 rowBytes = (width * 3 + 3) & ~3u;
  u32 imageSize = rowBytes * height;
  bmp->assign(54, 0);
  u8* h = bmp->data();
  h[0] = 'B';
  h[1] = 'M';
  auto w32 = [&](size_t at, u32 v) {
    for (int i = 0; i < 4; i++) (*bmp)[at + size_t(i)] = u8(v >> (8 * i));
  };
  w32(2, 54 + imageSize);
  w32(10, 54);
  w32(14, 40);
  w32(18, width);
  w32(22, height);
  (*bmp)[26] = 1;
  (*bmp)[28] = 24;
  w32(34, imageSize);
  bmp->resize(54 + imageSize, 0);
  const u32 bgR = (background >> 16) & 0xFF, bgG = (background >> 8) & 0xFF, bgB = background & 0xFF;
  for (u32 y = 0; y < height; y++) {
    const u8* row = &rows[y * stride];
    // With a positive height a BMP stores its bottom row first, so the rows are written in
    // reverse.
    u8* outRow = &(*bmp)[54 + size_t(height - 1 - y) * rowBytes];
    for (u32 x = 0; x < width; x++) {
      u32 r, g, b, alpha = 255;
      if (colorType == 3) {
        u32 i = sample(row, x);
        // By now bmp holds the headers and perhaps some rows, so its contents count only when the
        // result is true.
        if (size_t(i) * 3 + 2 >= palette.size()) return fail("a PNG colour index outside the palette");
        r = palette[i * 3];
        g = palette[i * 3 + 1];
        b = palette[i * 3 + 2];
        if (i < alphaTable.size()) alpha = alphaTable[i];
      } else if (colorType == 0 || colorType == 4) {
        r = g = b = sample(row, x * size_t(channels));
        if (colorType == 4) alpha = sample(row, x * 2 + 1);
      } else {
        r = sample(row, x * size_t(channels));
        g = sample(row, x * size_t(channels) + 1);
        b = sample(row, x * size_t(channels) + 2);
        if (colorType == 6) alpha = sample(row, x * 4 + 3);
      }
      if (keyed(row, x)) alpha = 0;
      // Adding 127 rounds to the nearest value: colour 200 at alpha 128 over 100 gives 38427 / 255
      // = 150. BMP stores blue, green, red.
      outRow[x * 3] = u8((b * alpha + bgB * (255 - alpha) + 127) / 255);
      outRow[x * 3 + 1] = u8((g * alpha + bgG * (255 - alpha) + 127) / 255);
      outRow[x * 3 + 2] = u8((r * alpha + bgR * (255 - alpha) + 127) / 255);
    }
  }
  return true;
}
