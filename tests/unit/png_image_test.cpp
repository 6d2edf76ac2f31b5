// PNG pictures for vaz sfx -bitmap: the inflate over streams made by the
// reference zlib (fixed and dynamic codes) and over stored blocks built here,
// and PNG images of every colour type and row filter assembled here, each
// turned into the bitmap whose pixels the test works out itself.
#include "cli/png_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<u8> Hex(const char* hex) {
  std::vector<u8> out;
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) out.push_back(u8(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

std::string SideText() {
  std::string s;
  for (int i = 0; i < 300; i++) s += "line " + std::to_string(i % 17) + " of the side picture text, ";
  return s;
}

TEST(Inflate, StreamsOfTheReferenceCompressor) {
  // zlib's raw DEFLATE of "abcabcabcabc hello hello" with fixed codes, and of
  // SideText() at level 9 (one block with dynamic codes).
  std::vector<u8> fixed = Hex("4b4c4a4e8421858cd49c9c7c080900"), out;
  ASSERT_TRUE(Inflate(fixed.data(), fixed.size(), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcabcabcabc hello hello");
  std::vector<u8> dynamic = Hex("edd2bb0d83401006e156b600022f98573db088934e80e02cb97c44057f4a30f944a32fa72dec63fb62650dbbd21c76a4a9fcceb012ff52597e025741ad8246055f15b42ae854d0ab6050c12847e995f2a5cb992e6fbadce9f2a7cba1b8c10d6e70831bdce00637b8c10d6e70831bdce00637b8c10d6e70831bdce00637b8c10d6e70831bdce00637b8c10d6e70f3723737");
  out.clear();
  ASSERT_TRUE(Inflate(dynamic.data(), dynamic.size(), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), SideText());
  // Cut short, or a distance before the start: refused.
  out.clear();
  EXPECT_FALSE(Inflate(dynamic.data(), dynamic.size() / 2, &out));
  // Fixed codes written bit by bit: 'a', a match of 3 at distance 1, the end.
  std::vector<u8> byHand = {0x4B, 0x04, 0x02, 0x00};
  out.clear();
  ASSERT_TRUE(Inflate(byHand.data(), byHand.size(), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");
  // The same match with nothing before it.
  std::vector<u8> far = {0x03, 0x02, 0x00};
  out.clear();
  EXPECT_FALSE(Inflate(far.data(), far.size(), &out));
}

TEST(Inflate, StoredBlocks) {
  std::vector<u8> s = {0x00, 3, 0, 0xFC, 0xFF, 'a', 'b', 'c', 0x01, 2, 0, 0xFD, 0xFF, 'd', 'e'}, out;
  ASSERT_TRUE(Inflate(s.data(), s.size(), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcde");
  s[3] = 0;  // LEN and NLEN disagree
  out.clear();
  EXPECT_FALSE(Inflate(s.data(), s.size(), &out));
}

// ---- PNG images assembled here ----------------------------------------------------

u32 Crc(const std::vector<u8>& data) {
  u32 c = 0xFFFFFFFF;
  for (u8 b : data) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Be(std::vector<u8>& b, u32 v) {
  for (int i = 3; i >= 0; i--) b.push_back(u8(v >> (8 * i)));
}

void Chunk(std::vector<u8>& png, const char* type, const std::vector<u8>& data) {
  Be(png, u32(data.size()));
  std::vector<u8> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  Be(png, Crc(body));
}

int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// rows: the unfiltered bytes of each row; each row filtered with filters[y].
std::vector<u8> Png(u32 w, u32 h, int depth, int colorType, const std::vector<std::vector<u8>>& rows,
                    const std::vector<int>& filters, size_t bpp, const std::vector<u8>& plte = {},
                    const std::vector<u8>& trns = {}) {
  std::vector<u8> raw;
  for (size_t y = 0; y < rows.size(); y++) {
    int f = filters[y % filters.size()];
    raw.push_back(u8(f));
    for (size_t x = 0; x < rows[y].size(); x++) {
      int a = x >= bpp ? rows[y][x - bpp] : 0, b = y > 0 ? rows[y - 1][x] : 0, c = y > 0 && x >= bpp ? rows[y - 1][x - bpp] : 0;
      int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
      raw.push_back(u8(rows[y][x] - pred));
    }
  }
  // A zlib stream of one stored block.
  std::vector<u8> z = {0x78, 0x01, 0x01, u8(raw.size()), u8(raw.size() >> 8), u8(~raw.size()), u8(~raw.size() >> 8)};
  z.insert(z.end(), raw.begin(), raw.end());
  Be(z, 0);  // the checksum is not looked at
  std::vector<u8> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<u8> ihdr;
  Be(ihdr, w);
  Be(ihdr, h);
  for (u8 v : {u8(depth), u8(colorType), u8(0), u8(0), u8(0)}) ihdr.push_back(v);
  Chunk(png, "IHDR", ihdr);
  if (!plte.empty()) Chunk(png, "PLTE", plte);
  if (!trns.empty()) Chunk(png, "tRNS", trns);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", {});
  return png;
}

// The pixel (x, y) of a 24-bit bitmap file (y from the top) as 0xRRGGBB.
u32 Pixel(const std::vector<u8>& bmp, u32 x, u32 y) {
  u32 w = bmp[18] | (bmp[19] << 8), h = bmp[22] | (bmp[23] << 8);
  u32 stride = (w * 3 + 3) & ~3u;
  const u8* p = &bmp[54 + (h - 1 - y) * stride + x * 3];
  return (u32(p[2]) << 16) | (u32(p[1]) << 8) | p[0];
}

TEST(PngImage, EveryFilterOfAnRgbImage) {
  // 5 x 5, each row with its own filter.
  std::vector<std::vector<u8>> rows;
  for (u32 y = 0; y < 5; y++) {
    std::vector<u8> r;
    for (u32 x = 0; x < 5; x++) {
      r.push_back(u8(x * 50));
      r.push_back(u8(y * 60));
      r.push_back(u8(x * 7 + y * 31));
    }
    rows.push_back(r);
  }
  std::vector<u8> bmp;
  std::string error;
  ASSERT_TRUE(PngToBmp(Png(5, 5, 8, 2, rows, {0, 1, 2, 3, 4}, 3), 0xF0F0F0, &bmp, &error)) << error;
  ASSERT_EQ(bmp.size(), 54u + 16 * 5);  // rows of 15 bytes padded to 16
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[28], 24);
  for (u32 y = 0; y < 5; y++)
    for (u32 x = 0; x < 5; x++)
      EXPECT_EQ(Pixel(bmp, x, y), (x * 50 << 16) | (y * 60 << 8) | (x * 7 + y * 31)) << x << "," << y;
}

TEST(PngImage, AlphaPalettesAndGrey) {
  std::vector<u8> bmp;
  std::string error;
  // RGBA: opaque red, transparent, half-transparent blue over the background.
  std::vector<std::vector<u8>> rgba = {{255, 0, 0, 255, 9, 9, 9, 0, 0, 0, 255, 128}};
  ASSERT_TRUE(PngToBmp(Png(3, 1, 8, 6, rgba, {1}, 4), 0xF0F0F0, &bmp, &error)) << error;
  EXPECT_EQ(Pixel(bmp, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(bmp, 1, 0), 0xF0F0F0u);
  // 128/255 of blue over 240 grey: red and green (240 * 127 + 127) / 255 = 120,
  // blue (255 * 128 + 240 * 127 + 127) / 255 = 248.
  EXPECT_EQ(Pixel(bmp, 2, 0), 0x7878F8u);
  // 4-bit palette with a transparent entry: indexes 0, 1, 2.
  std::vector<u8> plte = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  std::vector<std::vector<u8>> indexed = {{0x01, 0x20}};
  ASSERT_TRUE(PngToBmp(Png(3, 1, 4, 3, indexed, {0}, 1, plte, {255, 0}), 0x000000, &bmp, &error)) << error;
  EXPECT_EQ(Pixel(bmp, 0, 0), 0x0A141Eu);
  EXPECT_EQ(Pixel(bmp, 1, 0), 0x000000u);  // entry 1 is transparent
  EXPECT_EQ(Pixel(bmp, 2, 0), 0x46505Au);
  // 16-bit grey with a keyed transparent grey, and 2-bit grey scaled to 8 bits.
  std::vector<std::vector<u8>> grey16 = {{0x12, 0x34, 0xAB, 0xCD}};
  ASSERT_TRUE(PngToBmp(Png(2, 1, 16, 0, grey16, {2}, 2, {}, {0x12, 0x34}), 0x102030, &bmp, &error)) << error;
  EXPECT_EQ(Pixel(bmp, 0, 0), 0x102030u);
  EXPECT_EQ(Pixel(bmp, 1, 0), 0xABABABu);
  std::vector<std::vector<u8>> grey2 = {{0x1B}};  // 0, 1, 2, 3
  ASSERT_TRUE(PngToBmp(Png(4, 1, 2, 0, grey2, {0}, 1), 0, &bmp, &error)) << error;
  EXPECT_EQ(Pixel(bmp, 0, 0), 0x000000u);
  EXPECT_EQ(Pixel(bmp, 1, 0), 0x555555u);
  EXPECT_EQ(Pixel(bmp, 3, 0), 0xFFFFFFu);
}

TEST(PngImage, RefusesWhatItCannotShow) {
  std::vector<u8> bmp;
  std::string error;
  std::vector<std::vector<u8>> rows = {{1, 2, 3}};
  std::vector<u8> good = Png(1, 1, 8, 2, rows, {0}, 3);
  EXPECT_TRUE(PngToBmp(good, 0, &bmp, &error)) << error;
  std::vector<u8> interlaced = good;
  interlaced[8 + 8 + 12] = 1;
  EXPECT_FALSE(PngToBmp(interlaced, 0, &bmp, &error));
  EXPECT_NE(error.find("interlaced"), std::string::npos);
  EXPECT_FALSE(PngToBmp(Png(1, 1, 8, 2, rows, {5}, 3), 0, &bmp, &error));  // filter 5
  EXPECT_FALSE(PngToBmp(Png(2, 1, 8, 2, rows, {0}, 3), 0, &bmp, &error));  // data cut short
  EXPECT_FALSE(PngToBmp(Png(1, 1, 8, 3, {{7}}, {0}, 1, {1, 2, 3}), 0, &bmp, &error));  // index outside the palette
  EXPECT_FALSE(PngToBmp(std::vector<u8>(good.begin(), good.end() - 12), 0, &bmp, &error));  // no IEND
  EXPECT_FALSE(PngToBmp({'B', 'M'}, 0, &bmp, &error));
}

}  // namespace
