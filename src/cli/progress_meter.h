// The progress line of `vaz` on a terminal: percent done, speed in MB/s and
// the time left, redrawn in place on stderr at most a few times a second.
//
// It shows only when stderr is a terminal and it has not been switched off
// (-bd, -q); otherwise every call does nothing, so that logs and pipes never
// receive it. Normal output lines go through Clear first, so the line never
// ends up in the middle of them.
#pragma once

#include <chrono>

#include "platform/base.h"

class ProgressMeter {
 public:
  // Starts a new run over `total` bytes (0: unknown, no percent or time left).
  void Start(u64 total);
  // Switches the line off for this process (before Start).
  void Disable() { disabled_ = true; }
  void Add(u64 bytes) { Set(done_ + bytes); }
  // A total learnt once the work has started (0 leaves it as it is).
  void SetTotal(u64 total) {
    if (total != 0) total_ = total;
  }
  void Set(u64 done);
  // Erases the line (it comes back with the next update).
  void Clear();
  // Erases the line and stops.
  void Finish();
  bool Active() const { return active_; }

  // The line for the given state, without the carriage return; exposed for
  // tests. seconds: time since Start.
  static void Format(u64 done, u64 total, double seconds, char* out, size_t size);

 private:
  void Draw();

  bool disabled_ = false;
  bool active_ = false;
  bool shown_ = false;
  u64 total_ = 0;
  u64 done_ = 0;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// The one meter of the process.
extern ProgressMeter gProgress;
