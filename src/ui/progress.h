// Progress and responsiveness during long work: the break check, the per-entry
// log line, the progress percentage.
#pragma once

#include "platform/base.h"

// Dispatches at most one pending window message (through gUi).
void PumpOneMessage();
// After the first 100 ms of the process: ends the run with exit code 255 when a
// break was requested, else takes one window message.
void CheckBreak();
// "Extracting %s" or "Skipping %s" into the log; false when the user cancelled.
bool ProgressLine(const char* name, bool skipping);
// total and done are the archive's size and the position reached in it.
void ShowProgress(i64 total, i64 done, i64 entrySize, i64 entryDone);
// An already formatted notice as a normal log line.
void NoticeLine(const char* text);
// done * 100 / total on the full 64-bit values, 0 for an empty total, 100 when
// done is beyond total.
int Percent(u64 done, u64 total);

// Milliseconds since some fixed point (GetTickCount on Windows).
u32 TickCount();
