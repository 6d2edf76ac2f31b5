/*
 * Produces repeatable input for the PPM tests and decodes a packed PPM entry back into bytes and
 * filter records. The generators use fixed integer arithmetic, so the same arguments give the same
 * bytes on each run. They cover different statistics: words with a skewed frequency, binary
 * records, a mix of small alphabets, and noise. The reader drives the model byte by byte,
 * interprets the codes behind the escape byte, and reports how the entry ended and how much input
 * it used.
 */
#include "support/ppm_test_data.h"

std::vector<u8> PpmTestText(size_t n, u32 seed) {
  static const char* kCommon[] = {"the", "of",  "and", "to",    "a",     "in",    "is",
                                  "that", "for", "it",  "as",    "with",  "was",   "on",
                                  "be",  "by",  "this", "file", "which", "from",  "or",
                                  "are", "not", "an",  "data",  "each",  "value", "when"};
  static const char* kSyllables[] = {"ar", "be", "con", "de", "en", "fo", "ga", "hi", "in",
                                     "ka", "lo", "me", "nu", "or", "pa", "qui", "re", "st",
                                     "tu", "ve", "wa", "xi", "yo", "ze", "tion", "ing", "ed"};
  u32 x = seed;
  // The low bits of a generator modulo 2^32 repeat after short periods, so the lowest eight are
  // dropped.
  auto next = [&x]() {
    x = x * 1664525u + 1013904223u;
    return x >> 8;
  };
  // The common words come first because the selection below prefers low indexes.
  std::vector<std::string> words(kCommon, kCommon + CountOf(kCommon));
  while (words.size() < 3000) {
    std::string w;
    int parts = 1 + int(next() % 4);
    for (int i = 0; i < parts; i++) w += kSyllables[next() % CountOf(kSyllables)];
    words.push_back(w);
  }
  std::vector<u8> out;
  size_t line = 0;
  bool capital = true;
  while (out.size() < n) {
    // The square of a uniform value favours the first words.
    u32 r = next() % 4096;
    // With 3000 words, r = 2048 gives 1024 and then index 750, so half of the draws fall in the
    // first quarter of the list. The largest r, 4095, gives 2997, which stays in range.
    std::string w = words[size_t(r) * r / 4096 * words.size() / 4096];
    if (capital) w[0] = char(w[0] - 'a' + 'A');
    capital = false;
    for (char c : w) out.push_back(u8(c));
    line += w.size();
    u32 p = next() % 100;
    if (p < 8) {
      out.push_back('.');
      capital = true;
    } else if (p < 14) {
      out.push_back(',');
    }
    if (line > 64) {
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
      line++;
    }
  }
  // The last word or separator may run past n, so the surplus is cut off.
  out.resize(n);
  return out;
}

std::vector<u8> PpmTestRecords(size_t n, u32 seed) {
  std::vector<u8> out;
  u32 x = seed;
  u32 counter = 0;
  while (out.size() < n) {
    x = x * 69069u + 1;
    // Grows by 1 to 16 per record, so the low byte changes constantly while the high bytes stay
    // nearly still.
    counter += 1 + (x >> 28);
    for (int i = 0; i < 4; i++) out.push_back(u8(counter >> (8 * i)));
    out.push_back(u8((x >> 16) & 0x1F));
    float f = float(counter) * 0.37f;
    u8 fb[4];
    __builtin_memcpy(fb, &f, 4);
    out.insert(out.end(), fb, fb + 4);
    // About 20 of 256 records are followed by a run of 0 to 63 zero bytes, which shifts the
    // nine-byte records out of step.
    if ((x >> 24) < 20) out.insert(out.end(), (x >> 20) & 63, 0);
  }
  out.resize(n);
  return out;
}

std::vector<u8> PpmTestMixed(size_t n) {
  std::vector<u8> v;
  u32 x = 12345;
  for (size_t i = 0; i < n; i++) {
    x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
    // Of the 256 values of r, 120 choose among eight letters, 80 between two, 40 give a line feed
    // or space, and 16 an arbitrary byte.
    u32 r = (x >> 16) & 0xFF;
    if (r < 120)
      v.push_back(u8("abcdefgh"[r & 7]));
    else if (r < 200)
      v.push_back(u8("ab"[r & 1]));
    else if (r < 240)
      v.push_back((r & 1) ? 0x0A : 0x20);
    else
      v.push_back(u8((x >> 8) & 0xFF));
  }
  return v;
}

// The seed must not be zero: the shifts and XORs would keep x at zero and every byte would be 0.
std::vector<u8> PpmTestRandom(size_t n, u32 seed) {
  std::vector<u8> v(n);
  u32 x = seed;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = u8(x >> 11);
  }
  return v;
}

PpmEntryResult PpmReadEntry(PpmModel& model, const std::vector<u8>& packed, int& escape,
                            size_t maxOutput) {
  PpmEntryResult r;
  PpmMemorySource src(packed.data(), packed.size());
  auto finish = [&](PpmEntryResult::End end) {
    r.end = end;
    r.bytesUsed = src.pos;
    return r;
  };
  // Copies one byte at a time so that a match may overlap its own output: distance 1 repeats the
  // last byte. A distance reaching before the start of the output yields zeros.
  auto copy = [&](size_t length, size_t distance) {
    for (size_t i = 0; i < length; i++)
      r.data.push_back(distance <= r.data.size() ? r.data[r.data.size() - distance] : 0);
  };
  if (!model.BeginBlock(src, escape)) return finish(PpmEntryResult::kHeaderFailed);
  while (r.data.size() < maxOutput) {
    int c = model.DecodeByte(src);
    if (c < 0) return finish(PpmEntryResult::kDamaged);
    if (c != escape) {
      r.data.push_back(u8(c));
      continue;
    }
    int code = model.DecodeByte(src);
    switch (code) {
      case 0:
        // A clear top bit in the next byte announces an LZ block. The byte is left unread, so
        // bytesUsed points at that header.
        if (src.pos < src.size && (src.data[src.pos] & 0x80) == 0)
          return finish(PpmEntryResult::kLzHeader);
        if (!model.BeginBlock(src, escape)) return finish(PpmEntryResult::kHeaderFailed);
        break;
      // Running out of data right after an escape counts as a normal end, whereas a failure in
      // place of an ordinary byte is damage.
      case -1:
      case 2:
        return finish(PpmEntryResult::kEntryEnd);
      case 3: {
        // Header byte, then the body length (code 0-5: c + 1; 6: next byte
        // + 7; 7: next two bytes), then the body.
        std::vector<u8> rec;
        int f = model.DecodeByte(src);
        if (f < 0) return finish(PpmEntryResult::kDamaged);
        // The header and length bytes are stored too, so rec holds the whole record: 0x86, 0x05
        // and 12 body bytes make 14.
        rec.push_back(u8(f));
        int length = (f & 7) + 1;
        if ((f & 7) == 6) {
          int b = model.DecodeByte(src);
          rec.push_back(u8(b));
          length = b + 7;
        } else if ((f & 7) == 7) {
          int b1 = model.DecodeByte(src), b2 = model.DecodeByte(src);
          rec.push_back(u8(b1));
          rec.push_back(u8(b2));
          length = b1 * 256 + b2;
        }
        for (int i = 0; i < length; i++) rec.push_back(u8(model.DecodeByte(src)));
        r.filterRecords.push_back(rec);
        break;
      }
      case 4: {
        int b[4];
        for (int& v : b) {
          v = model.DecodeByte(src);
          if (v < 0) return finish(PpmEntryResult::kDamaged);
        }
        // Three distance bytes, highest first, then the length: 0, 1, 0, 5 copies 37 bytes from
        // distance 258.
        copy(size_t(b[3]) + 32, size_t((b[0] << 16) | (b[1] << 8) | b[2]) + 2);
        break;
      }
      case 5: {
        int b = model.DecodeByte(src);
        if (b < 0) return finish(PpmEntryResult::kDamaged);
        copy(size_t(b) + 4, 1);
        break;
      }
      // Any other code, such as the escape value itself when it is not one of the cases above,
      // stands for one literal escape byte.
      default:
        r.data.push_back(u8(c));
        break;
    }
  }
  // Reached when maxOutput is filled before an end code; the last copy may have gone beyond that
  // limit.
  return finish(PpmEntryResult::kDamaged);
}
