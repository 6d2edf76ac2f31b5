// Data and archives for the extraction benchmark (bench/extract_memory.sh).
//
//   extract_data_tool gen DIR MIB     writes MIB MiB of generated files into DIR:
//                                     text-like files (words, numbers, markup)
//                                     and binary-like ones (records, tables,
//                                     noise), from a fixed seed
//   extract_data_tool ppm ARCHIVE DIR writes a solid archive of the files of DIR
//                                     (sorted, names relative to DIR) packed with
//                                     the PPM encoder (order 6, 64 MiB), one
//                                     model over the whole set
//
// `vaz a` packs with the LZ encoder only, so the PPM archive is written here
// with the same archive writer.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"
#include "pack/ppm_encoder.h"

namespace fs = std::filesystem;

namespace {

// ---- Generated data ---------------------------------------------------------------

class Generator {
 public:
  explicit Generator(u32 seed) : rng(seed) {
    static const char* kSyllables[] = {"ka", "lo", "min", "ter", "ra", "vo", "sel", "an", "dor", "e",
                                       "pi", "stra", "qu", "ne", "ul", "ix", "bar", "to", "si", "gen",
                                       "mo", "ven", "tha", "ro", "li", "cor", "pe", "u", "dan", "fi"};
    for (int i = 0; i < 6000; i++) {
      std::string w;
      int n = 1 + int(rng() % 4);
      for (int k = 0; k < n; k++) w += kSyllables[rng() % 30];
      words.push_back(w);
    }
  }

  // A word drawn with a falling (Zipf-like) frequency.
  const std::string& Word() {
    double u = double(rng() % 1000000 + 1) / 1000000.0;
    size_t i = size_t(double(words.size()) * u * u * u);
    return words[std::min(i, words.size() - 1)];
  }

  void Text(std::string& out, size_t size) {
    size_t line = 0;
    bool sentenceStart = true;
    while (out.size() < size) {
      u32 r = rng() % 100;
      std::string w;
      if (r < 4)
        w = std::to_string(rng() % 100000);
      else if (r < 6)
        w = "<" + Word() + ">";
      else
        w = Word();
      if (sentenceStart && !w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = char(w[0] - 32);
      sentenceStart = false;
      out += w;
      line += w.size();
      u32 p = rng() % 100;
      if (p < 8) {
        out += ". ";
        sentenceStart = true;
      } else if (p < 14) {
        out += ", ";
      } else {
        out += ' ';
      }
      if (line > 60 + rng() % 15) {
        out += (rng() % 10 == 0) ? "\n\n" : "\n";
        line = 0;
      }
    }
    out.resize(size);
  }

  void Binary(std::string& out, size_t size) {
    u32 id = rng() % 1000, time = 1600000000u + rng() % 1000000;
    float value = 100.0f;
    while (out.size() < size) {
      u32 kind = rng() % 100;
      if (kind < 70) {
        // A table of fixed records with slowly changing fields.
        for (int k = 0; k < 64; k++) {
          id += 1;
          time += rng() % 50;
          value += float(int(rng() % 200) - 100) / 100.0f;
          u16 flags = u16(1u << (rng() % 4));
          Put(out, &id, 4);
          Put(out, &time, 4);
          Put(out, &value, 4);
          Put(out, &flags, 2);
          u8 tag[6];
          for (u8& b : tag) b = u8('A' + rng() % 8);
          Put(out, tag, 6);
        }
      } else if (kind < 85) {
        // Small integers (an index or a bitmap).
        for (int k = 0; k < 512; k++) out += char(rng() % 4 == 0 ? rng() % 256 : rng() % 8);
      } else {
        // Noise (already compressed or encrypted parts).
        for (int k = 0; k < 256; k++) {
          u32 x = rng();
          Put(out, &x, 4);
        }
      }
    }
    out.resize(size);
  }

  std::mt19937 rng;

 private:
  static void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  std::vector<std::string> words;
};

int Generate(const char* dir, u64 mib) {
  fs::create_directories(dir);
  Generator g(20240611u);
  u64 total = mib << 20, done = 0;
  int index = 0;
  std::string data;
  while (done < total) {
    // Files of 256 KiB to 16 MiB; three in five text-like.
    u64 size = (u64(256) << 10) << (g.rng() % 7);
    size = std::min(size, total - done);
    bool text = g.rng() % 5 < 3;
    data.clear();
    if (text)
      g.Text(data, size);
    else
      g.Binary(data, size);
    char name[64];
    snprintf(name, sizeof name, "%s/f%04d.%s", dir, index++, text ? "txt" : "dat");
    FILE* f = fopen(name, "wb");
    if (f == nullptr || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) {
      fprintf(stderr, "cannot write %s\n", name);
      return 2;
    }
    done += size;
  }
  printf("%d files, %llu bytes\n", index, static_cast<unsigned long long>(done));
  return 0;
}

// ---- The PPM archive --------------------------------------------------------------

// One PPM model over a solid group: the first entry starts it, the others
// continue it. Stored as method 0x33 (packed), unpack version 29.
class PpmEntryEncoder : public EntryEncoder {
 public:
  EncodedEntry Encode(const u8* data, size_t size, bool continuesSolid) override {
    EncodedEntry e;
    e.method = 0x33;
    e.unpackVersion = 29;
    PpmParams params;
    params.order = 6;
    params.memoryMiB = 64;
    encoder.BeginBlock(&e.packed, params, !continuesSolid, continuesSolid ? -1 : 2);
    encoder.EncodeData(data, size);
    encoder.EndEntry();
    return e;
  }

 private:
  PpmEncoder encoder;
};

bool ReadWhole(const fs::path& path, std::vector<u8>& data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data.resize(size_t(fs::file_size(path)));
  bool ok = fread(data.data(), 1, data.size(), f) == data.size();
  fclose(f);
  return ok;
}

int WritePpmArchive(const char* archive, const char* dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  PpmEntryEncoder encoder;
  WriterOptions options;
  options.solid = true;
  options.encoder = &encoder;
  ArchiveWriter writer(options);
  if (!writer.Create(archive)) {
    fprintf(stderr, "%s\n", writer.Error().c_str());
    return 2;
  }
  std::vector<u8> data;
  for (const fs::path& p : files) {
    if (!ReadWhole(p, data)) {
      fprintf(stderr, "cannot read %s\n", p.c_str());
      return 2;
    }
    EntryInfo info;
    std::string name = p.filename().string();
    info.name = std::u16string(name.begin(), name.end());
    if (!writer.AddFile(info, data.data(), data.size())) {
      fprintf(stderr, "%s\n", writer.Error().c_str());
      return 2;
    }
  }
  if (!writer.Finish()) {
    fprintf(stderr, "%s\n", writer.Error().c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "gen") == 0) return Generate(argv[2], strtoull(argv[3], nullptr, 10));
  if (argc == 4 && strcmp(argv[1], "ppm") == 0) return WritePpmArchive(argv[2], argv[3]);
  fprintf(stderr, "usage: extract_data_tool gen DIR MIB | ppm ARCHIVE DIR\n");
  return 2;
}
