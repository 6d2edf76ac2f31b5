/*
 * Turns typed arguments into plain names and masks, and tests paths against them. List files are
 * read by ReadListFile for both file arguments and exclusions. CollectExclusions brings masks into
 * the form that IsExcluded expects, with '/' between folders and none at the end, so masks should
 * go through it first.
 */
#include "cli/arg_lists.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "cli/file_scan.h"

namespace {

std::string Slashes(std::string s) {
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

bool Glob(const char* n, const char* m) {
  // Iterative matcher with one back-tracking point: linear in practice and
  // never exponential.
  const char* starM = nullptr;
  const char* starN = nullptr;
  while (*n != 0) {
    char a = *n, b = *m;
#ifdef _WIN32
    a = char(tolower((unsigned char)a));
    b = char(tolower((unsigned char)b));
#endif
    if (*m == '*') {
      starM = ++m;
      starN = n;
      continue;
    }
    if (*m != 0 && (*m == '?' || a == b)) {
      n++;
      m++;
      continue;
    }
    if (starM == nullptr) return false;
    // The last '*' takes one more character and the rest of the mask is tried again. For "a.o.o"
    // and "*.o", the first ".o" matches but the name goes on, so the star grows until the final
    // ".o" fits.
    m = starM;
    n = ++starN;
  }
  while (*m == '*') m++;
  return *m == 0;
}

}  // namespace

bool MatchesWildcard(const std::string& name, const std::string& mask) { return Glob(name.c_str(), mask.c_str()); }

std::string SystemReason(int error) {
  const char* text = strerror(error);
  return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

bool ReadListFile(const std::string& path, std::vector<std::string>* names, std::string* error) {
  std::vector<u8> bytes;
  if (path == "-") {
    u8 buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  } else {
    // Cleared so that a stale value is not reported as the reason; EIO stands in when none is set.
    errno = 0;
    if (!ReadWholeFile(path, &bytes)) {
      *error = "cannot read the list file " + path + ": " + SystemReason(errno != 0 ? errno : EIO);
      return false;
    }
  }
  size_t i = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  std::string line;
  // Runs one step past the last byte, so that a last line without a line feed is stored too.
  for (; i <= bytes.size(); i++) {
    if (i == bytes.size() || bytes[i] == '\n') {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
      size_t start = line.find_first_not_of(" \t");
      if (start != std::string::npos) names->push_back(line.substr(start));
      line.clear();
    } else {
      line += char(bytes[i]);
    }
  }
  return true;
}

bool ExpandListFiles(std::vector<std::string>* args, std::string* error) {
  // Built apart from *args, which therefore stays unchanged when a list file cannot be read.
  std::vector<std::string> out;
  for (const std::string& a : *args) {
    if (a.size() > 1 && a[0] == '@') {
      if (!ReadListFile(a.substr(1), &out, error)) return false;
    } else {
      out.push_back(a);
    }
  }
  *args = out;
  return true;
}

bool CollectExclusions(const std::vector<std::string>& values, std::vector<std::string>* masks,
                       std::string* error) {
  for (const std::string& v : values) {
    std::string body = !v.empty() && v[0] == '!' ? v.substr(1) : v;
    std::vector<std::string> listed;
    if (body.size() > 1 && body[0] == '@') {
      if (!ReadListFile(body.substr(1), &listed, error)) return false;
    } else {
      listed.push_back(body);
    }
    for (std::string m : listed) {
      // Masks are brought to one form: ".\docs\old\" becomes "docs/old".
      m = Slashes(m);
      while (m.size() > 2 && m[0] == '.' && m[1] == '/') m.erase(0, 2);
      while (m.size() > 1 && m.back() == '/') m.pop_back();
      // Reached by "-x!", whose body is empty.
      if (m.empty()) {
        *error = "an empty exclusion mask (-x)";
        return false;
      }
      masks->push_back(m);
    }
  }
  return true;
}

bool IsExcluded(const std::string& rawPath, const std::vector<std::string>& masks) {
  if (masks.empty()) return false;
  std::string path = Slashes(rawPath);
  for (const std::string& mask : masks) {
    bool hasFolder = mask.find('/') != std::string::npos;
    size_t start = 0;
    for (;;) {
      size_t end = path.find('/', start);
      // For "src/a/gen/x.c", a mask with a folder is tried on "src", "src/a", "src/a/gen" and the
      // whole path; one without is tried on "src", "a", "gen" and "x.c".
      std::string part = hasFolder ? path.substr(0, end) : path.substr(start, end - start);
      if (MatchesWildcard(part, mask)) return true;
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  return false;
}
