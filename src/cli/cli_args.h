// Command-line parsing shared by the commands of `vaz`.
//
// Switches may stand anywhere among the other arguments ("--" ends them).
// Each command lists the switches it knows; a value is attached to its switch
// as people type it for other archivers ("-v100m", "-zfile", "-m0") or, for
// switches that allow it, follows as the next word ("-o DEST"). The longest
// known switch name that fits wins, so "-mc:ppm" is "mc" with ":ppm" even
// when "m" is known too.
#pragma once

#include <map>
#include <string>
#include <vector>

enum class SwitchKind {
  kFlag,          // no value: the word must be the name exactly
  kValue,         // a value attached to the name (may be empty only when optional)
  kOptionalValue, // an attached value or none ("-p" or "-pSECRET")
  kValueOrNext,   // an attached value, or the next word
};

struct SwitchSpec {
  const char* name;
  SwitchKind kind;
};

class CliArgs {
 public:
  // False with error set for an unknown switch or a missing value.
  bool Parse(const std::vector<std::string>& args, const std::vector<SwitchSpec>& known);
  bool Has(const std::string& name) const { return values_.count(name) != 0; }
  // The last value given for the switch ("" when absent or without value).
  std::string Value(const std::string& name) const;
  // Every value given for the switch, in the order given.
  std::vector<std::string> Values(const std::string& name) const;

  std::vector<std::string> positional;
  bool help = false;
  // Output switches every command takes: -q quiet, -bb verbose, -bd no
  // progress line.
  bool quiet = false;
  bool verbose = false;
  bool noProgress = false;
  std::string error;

 private:
  std::map<std::string, std::string> values_;
  std::map<std::string, std::vector<std::string>> all_;
};

// "100", "100k", "64m", "2g" (powers of 1024); false when malformed or 0.
bool ParseSize(const std::string& text, unsigned long long* size);
