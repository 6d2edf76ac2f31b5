// Test helpers for the platform layer: a fresh temporary folder per test, and
// the capture of log lines through the error state's hooks.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

// A new, empty folder under the system's temporary folder; removed with
// everything in it when the object ends. Path() is the folder's name as the
// core writes it (backslashes, no trailing slash): "\tmp\vaz-test-..." on the
// host, "C:\...\Temp\vaz-test-..." on Windows.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + '\' + relative (relative written with '\').
  std::string Sub(const std::string& relative) const { return path_ + "\\" + relative; }
  // The wide form of Sub (the folder itself is plain ASCII).
  std::u16string SubW(const std::u16string& relative) const;

 private:
  std::string path_;
  std::string native_;
};

// The name in the operating system's own form (host: '/' separators, UTF-8
// from code page 1252).
std::string NativeName(const std::string& coreName);

// Collects the log lines written while the object lives and answers the
// write-retry question from a script (Cancel when the script is empty).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  static std::vector<std::string> lines;
  static std::vector<bool> retryAnswers;
  static int retryQuestions;
};

// Writes bytes to a file with the platform layer (created, written, closed).
bool WriteWholeFile(const std::string& name, const std::string& bytes);
// Reads a whole file with the platform layer; false when it cannot be opened.
bool ReadWholeFile(const std::string& name, std::string& bytes);
