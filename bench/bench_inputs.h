// Inputs of the decoder benchmarks: packed data made by decoder_inputs_tool
// (the only benchmark program that links the writer), kept next to the
// benchmark programs in bench-inputs/ and made again when missing or older
// than the corpus or the tool.
#pragma once

#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base.h"

namespace bench {

inline bool ReadFile(const std::string& path, std::vector<u8>& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out.clear();
  u8 buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return true;
}

inline bool WriteFile(const std::string& path, const std::vector<u8>& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

// The folder of the running program.
inline std::string ProgramDir() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  std::string s(path, size_t(n));
  size_t k = s.rfind('/');
  return k == std::string::npos ? std::string(".") : s.substr(0, k);
}

inline double ModifiedTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) * 1e-9;
}

// The packed form of corpus made by `decoder_inputs_tool KIND A B CORPUS OUT`
// into out (its file bench-inputs/NAME); the tool's first output line (for lz
// "records=N") into *info when given. False with a message when it cannot be
// made.
inline bool PackedInput(const std::string& kind, const std::string& a, const std::string& b,
                        const std::string& corpus, const std::string& name, std::vector<u8>& out,
                        std::string* info = nullptr) {
  const std::string dir = ProgramDir() + "/bench-inputs";
  const std::string tool = ProgramDir() + "/decoder_inputs_tool";
  const std::string file = dir + "/" + name;
  const std::string infoFile = file + ".info";
  mkdir(dir.c_str(), 0755);
  const double made = ModifiedTime(file);
  if (made < 0 || made < ModifiedTime(corpus) || made < ModifiedTime(tool)) {
    fprintf(stderr, "making %s\n", file.c_str());
    std::string cmd = "'" + tool + "' " + kind + " " + a + " " + b + " '" + corpus + "' '" + file + "' > '" +
                      infoFile + "'";
    if (system(cmd.c_str()) != 0) {
      fprintf(stderr, "%s failed (build the decoder_inputs_tool target)\n", cmd.c_str());
      remove(file.c_str());
      return false;
    }
  }
  if (info != nullptr) {
    std::vector<u8> text;
    if (!ReadFile(infoFile, text)) text.clear();
    info->assign(text.begin(), text.end());
    while (!info->empty() && (info->back() == '\n' || info->back() == '\r')) info->pop_back();
  }
  return ReadFile(file, out);
}

}  // namespace bench
