// How much `vaz` says: normal lines on stdout (none with -q, on stderr when
// stdout carries data, as with -so), warnings and errors on stderr, extra
// detail with -bb, the progress line (progress_meter.h) unless -bd or -q.
#pragma once

#include <stdarg.h>
#include <stdio.h>

struct OutputSettings {
  bool quiet = false;         // -q: errors and warnings only
  bool verbose = false;       // -bb: every skipped item, not only a summary
  bool dataOnStdout = false;  // stdout carries file data (-so)
  bool testing = false;       // vaz t: entries are tested, not extracted
};

extern OutputSettings gOutput;

// A normal line (printf format, UTF-8, a line feed is added).
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A warning or error line on stderr.
void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A log line of the extraction core: '\' between folders shows as '/' on
// systems that use '/'.
void SayLogLine(bool isError, const char* utf8);

// Writes size bytes of UTF-8 text to stdout or stderr and flushes it. A
// Windows console gets the text in one call: the C runtime would hand it over
// one character at a time, a system call each (under Wine a round trip to
// its console).
void WriteText(FILE* out, const char* text, size_t size);

class CliArgs;
// Takes -q, -bb and -bd of a command's switches.
void ApplyOutputSwitches(const CliArgs& a);

// Whether standard input or standard error is an interactive terminal (on
// Windows a console: the NUL device is a character device but no console).
bool StdinIsTerminal();
bool StderrIsTerminal();
