/*
 * Keeps a single status line up to date on stderr. Start decides whether the line is active and
 * resets the clock; Set records the count and lets Draw run when enough time has passed. Draw and
 * Clear share width_, the widest text since the last erase, so that old characters are overwritten
 * with blanks.
 */
#include "cli/progress_meter.h"

#include <stdio.h>
#include <string.h>

#include "cli/output.h"

ProgressMeter gProgress;

namespace {

// Redraws at most this often; the first draw waits as long, so that short
// runs never show a line.
constexpr std::chrono::milliseconds kInterval(250);

void TimeText(double seconds, char* out, size_t size) {
  // Rounds first, so 3599.6 seconds shows as 1:00:00 and not 59:60.
  unsigned long s = (unsigned long)(seconds + 0.5);
  if (s >= 3600)
    snprintf(out, size, "%lu:%02lu:%02lu", s / 3600, s / 60 % 60, s % 60);
  else
    snprintf(out, size, "%lu:%02lu", s / 60, s % 60);
}

}  // namespace

void ProgressMeter::Format(u64 done, u64 total, double seconds, char* out, size_t size) {
  char percent[8] = "";
  if (total != 0) {
    u64 p = done >= total ? 100 : done * 100 / total;
    // For totals this large done * 100 could wrap, so the total is divided instead.
    if (total > (~0ULL) / 100) p = done >= total ? 100 : done / (total / 100);
    snprintf(percent, sizeof percent, "%3u%%", unsigned(p));
  }
  double rate = seconds > 0 ? double(done) / seconds / 1e6 : 0;
  char rateText[24];
  snprintf(rateText, sizeof rateText, "%.1f MB/s", rate);
  char left[48] = "";
  if (total != 0 && done > 0 && done < total && seconds >= 1) {
    char t[32];
    // Assumes the average speed so far holds: 25 of 100 bytes in 10 seconds leaves 30 seconds.
    TimeText(seconds * double(total - done) / double(done), t, sizeof t);
    snprintf(left, sizeof left, "  %s left", t);
  }
  if (total != 0)
    snprintf(out, size, "%s  %s%s", percent, rateText, left);
  else
    snprintf(out, size, "%.1f MB  %s", double(done) / 1e6, rateText);
}

void ProgressMeter::Start(u64 total) {
  active_ = !disabled_ && StderrIsTerminal();
  total_ = total;
  done_ = 0;
  shown_ = false;
  start_ = lastDraw_ = std::chrono::steady_clock::now();
}

void ProgressMeter::Set(u64 done) {
  // Recorded even when inactive, since Add builds on it.
  done_ = done;
  if (!active_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < kInterval) return;
  lastDraw_ = now;
  Draw();
}

void ProgressMeter::Draw() {
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char line[96];
  Format(done_, total_, seconds, line, sizeof line);
  size_t n = strlen(line);
  // Pads over the rest of a longer earlier line.
  char text[256];
  int size = snprintf(text, sizeof text, "\r%s%*s", line, int(width_ > n ? width_ - n : 0), "");
  // snprintf returns the length it wanted, which may exceed the buffer, so the count is capped.
  if (size > 0) WriteText(stderr, text, size_t(size) < sizeof text ? size_t(size) : sizeof text - 1);
  if (n > width_) width_ = n;
  shown_ = true;
}

void ProgressMeter::Clear() {
  if (!active_ || !shown_) return;
  char text[256];
  int size = snprintf(text, sizeof text, "\r%*s\r", int(width_), "");
  if (size > 0) WriteText(stderr, text, size_t(size) < sizeof text ? size_t(size) : sizeof text - 1);
  shown_ = false;
  width_ = 0;
}

void ProgressMeter::Finish() {
  Clear();
  active_ = false;
}
