// The start dialog's log lines, collected and handed on in batches.
//
// Appending to the log window costs a few window messages and a redraw per
// call; with thousands of entries that dominated a shown install. Lines are
// kept here and appended together at most every kInterval ms. A batch is
// handed on as runs: ordinary lines joined, each followed by CR LF, and error
// lines one at a time without their line end (the window writes that in the
// ordinary format after the bold error text).
#pragma once

#include "platform/base.h"

class LogBatch {
 public:
  static constexpr u32 kInterval = 100;
  static constexpr u32 kCapacity = 16384;

  // Adds a line (cut to what the batch can hold). Answers true when the
  // batch should be handed on now: the interval since the last hand-over has
  // passed. Hand the batch on first when Fits answers false.
  bool Add(bool isError, const char* line, u32 now);
  bool Fits(const char* line) const;
  bool Pending() const { return size != 0; }

  // Hands the pending lines on as runs, in their order, and empties the batch.
  typedef void (*EmitRun)(void* context, bool isError, const char* text);
  void Drain(EmitRun emit, void* context, u32 now);

 private:
  // Each line: a flag byte ('E' error, 'N' ordinary), the text, a zero.
  char pending[kCapacity];
  u32 size = 0;
  u32 lastDrain = 0;
  // One run of ordinary lines with their line ends.
  char run[kCapacity + kCapacity / 2 + 1];
};
