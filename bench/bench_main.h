// The command line and the results table shared by the benchmark programs that
// also write a comparison table of their own.
#pragma once

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace bench {

// Writes the table to path (replacing the file) and to standard output.
inline void WriteTable(const std::string& path, const std::string& table) {
  FILE* f = fopen(path.c_str(), "w");
  if (f != nullptr) {
    fputs(table.c_str(), f);
    fclose(f);
  }
  fputs(table.c_str(), stdout);
}

struct MainHooks {
  std::string* results;     // --results=FILE
  const char* inputOption;  // the program's input switch, "--corpora=" or "--corpus="
  std::string* input;
  bool (*prepare)();        // loads the inputs and registers the cases; false: nothing to run
  void (*writeResults)();   // the comparison table (skipped with --no-compare)
};

// Takes the switches above and --no-compare, and hands the rest to the
// benchmark library.
inline int BenchMain(int argc, char** argv, const MainHooks& hooks) {
  std::vector<char*> rest;
  bool compare = true;
  const size_t inputLength = strlen(hooks.inputOption);
  for (int i = 0; i < argc; i++) {
    if (strncmp(argv[i], "--results=", 10) == 0) {
      *hooks.results = argv[i] + 10;
    } else if (strncmp(argv[i], hooks.inputOption, inputLength) == 0) {
      *hooks.input = argv[i] + inputLength;
    } else if (strcmp(argv[i], "--no-compare") == 0) {
      compare = false;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  if (!hooks.prepare()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (compare) hooks.writeResults();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
