// Test helper: captures the log lines of the error state while in scope, as
// "E:text" for error lines and "I:text" for normal lines.
#pragma once

#include <string>
#include <vector>

#include "driver/error_state.h"

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  std::vector<std::string> lines;

 private:
  ErrorHooks saved;
  LogCapture* previous;
};
