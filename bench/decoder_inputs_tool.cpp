// Makes the packed inputs of the decoder benchmarks, so that those link only
// the decoding libraries: one entry's packed data from a whole file, written
// to a file of its own.
//
//   decoder_inputs_tool lz LEVEL FILTERS CORPUS OUT
//       the LZ encoder at LEVEL (1..5), filters on when FILTERS is 1; prints
//       "records=N" (the filter records written)
//   decoder_inputs_tool ppm ORDER MIB CORPUS OUT
//       one PPM block of the given order and model memory
//
// The benchmarks run it themselves (bench/bench_inputs.h) when an input is
// missing or older than its corpus or than this program.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_inputs.h"
#include "pack/lz_encoder.h"
#include "pack/ppm_encoder.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr,
            "usage: decoder_inputs_tool lz LEVEL FILTERS CORPUS OUT\n"
            "       decoder_inputs_tool ppm ORDER MIB CORPUS OUT\n");
    return 2;
  }
  std::vector<u8> data, packed;
  if (!bench::ReadFile(argv[4], data)) {
    fprintf(stderr, "cannot read %s\n", argv[4]);
    return 1;
  }
  if (strcmp(argv[1], "lz") == 0) {
    LzEncoderSettings settings;
    settings.level = atoi(argv[2]);
    settings.filters = atoi(argv[3]) != 0;
    LzEncoder encoder(settings);
    encoder.EncodeEntry(data.data(), data.size(), false, packed);
    printf("records=%llu\n", (unsigned long long)encoder.Stats().filterRecords);
  } else if (strcmp(argv[1], "ppm") == 0) {
    PpmParams params;
    params.order = atoi(argv[2]);
    params.memoryMiB = atoi(argv[3]);
    packed = PpmPackEntry(data.data(), data.size(), params);
  } else {
    fprintf(stderr, "unknown input kind %s\n", argv[1]);
    return 2;
  }
  if (!bench::WriteFile(argv[5], packed)) {
    fprintf(stderr, "cannot write %s\n", argv[5]);
    return 1;
  }
  return 0;
}
