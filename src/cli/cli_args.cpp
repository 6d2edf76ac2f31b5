/*
 * Sorts the words of a command line into positional arguments, common output switches and the
 * switches of one command, and reads sizes. Parse fills the maps that Has, Value and Values look
 * up afterwards, and stops at the first error.
 */
#include "cli/cli_args.h"

#include <string.h>

bool CliArgs::Parse(const std::vector<std::string>& args, const std::vector<SwitchSpec>& known) {
  bool switchesEnded = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& a = args[i];
    // A lone "-" is too short for a switch and stays positional.
    if (switchesEnded || a.size() < 2 || a[0] != '-') {
      positional.push_back(a);
      continue;
    }
    if (a == "--") {
      switchesEnded = true;
      continue;
    }
    if (a == "--help" || a == "-h" || a == "-?") {
      help = true;
      continue;
    }
    if (a == "-q" || a == "-bb" || a == "-bd") {
      (a == "-q" ? quiet : a == "-bb" ? verbose : noProgress) = true;
      continue;
    }
    std::string body = a.substr(1);
    const SwitchSpec* best = nullptr;
    for (const SwitchSpec& s : known) {
      size_t n = strlen(s.name);
      if (body.compare(0, n, s.name) != 0) continue;
      // Without this, "-strict" would also fit a flag named "s".
      if (s.kind == SwitchKind::kFlag && body.size() != n) continue;
      if (best == nullptr || n > strlen(best->name)) best = &s;
    }
    if (best == nullptr) {
      error = "unknown switch " + a;
      return false;
    }
    std::string value = body.substr(strlen(best->name));
    if (best->kind == SwitchKind::kValue && value.empty()) {
      error = "switch " + a + " needs a value";
      return false;
    }
    if (best->kind == SwitchKind::kValueOrNext && value.empty()) {
      if (i + 1 >= args.size()) {
        error = "switch " + a + " needs a value";
        return false;
      }
      // The next word is taken as it is, even when it begins with '-'.
      value = args[++i];
    }
    // values_ keeps the last value and all_ keeps each one, which repeatable switches such as -x
    // need.
    values_[best->name] = value;
    all_[best->name].push_back(value);
  }
  return true;
}

std::string CliArgs::Value(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::string() : it->second;
}

std::vector<std::string> CliArgs::Values(const std::string& name) const {
  auto it = all_.find(name);
  return it == all_.end() ? std::vector<std::string>() : it->second;
}

bool ParseSize(const std::string& text, unsigned long long* size) {
  if (text.empty()) return false;
  unsigned long long v = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    // Leaves room for v * 10 + 9, so the next digit cannot overflow.
    if (v > (~0ULL - 9) / 10) return false;
    v = v * 10 + unsigned(text[i] - '0');
  }
  if (i == 0) return false;
  unsigned long long unit = 1;
  if (i < text.size()) {
    if (i + 1 != text.size()) return false;
    switch (text[i]) {
      case 'k': case 'K': unit = 1ULL << 10; break;
      case 'm': case 'M': unit = 1ULL << 20; break;
      case 'g': case 'G': unit = 1ULL << 30; break;
      case 'b': case 'B': unit = 1; break;
      default: return false;
    }
  }
  // Checked by division because the product could wrap: with "g" the largest number is
  // 17179869183.
  if (v == 0 || v > ~0ULL / unit) return false;
  *size = v * unit;
  return true;
}
