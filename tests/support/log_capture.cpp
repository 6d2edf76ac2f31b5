/*
 * Captures nest: each one takes over the hook and restores its predecessor, so they must end in
 * reverse order of construction.
 */
#include "support/log_capture.h"

static LogCapture* gCurrent = nullptr;

static void Capture(bool isError, const char* text) {
  if (gCurrent != nullptr) gCurrent->lines.push_back(std::string(isError ? "E:" : "I:") + text);
}

LogCapture::LogCapture() : saved(gErrorHooks), previous(gCurrent) {
  gCurrent = this;
  gErrorHooks.appendLogLine = Capture;
}

LogCapture::~LogCapture() {
  gCurrent = previous;
  gErrorHooks = saved;
}
