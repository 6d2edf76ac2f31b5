/*
 * Stores strings end to end, terminators included, in one byte buffer, and the wide forms likewise
 * in a second. wideOwners holds the text offsets of the strings that have a wide form, in rising
 * order, so one forward walk pairs them without a search. Reading moves three cursors together,
 * which is why the other readers go through GetNext.
 */
#include "platform/memory.h"

#include <stdlib.h>

#include "platform/text.h"

TextList::TextList() : readPos(0), wideReadPos(0), wideIndex(0), count(0) {}

bool TextList::AddString(const char* str, const WChar* wide) {
  u32 offset = text.size;
  if (!text.Append(reinterpret_cast<const u8*>(str), u32(StrLen(str)) + 1)) return false;
  if (wide != nullptr && wide[0] != 0) {
    u32 owners = wideOwners.size;
    if (!wideOwners.Push(offset) || !wideText.Append(wide, u32(StrLenW(wide)) + 1)) {
      // A failed Append leaves wideText unchanged, so only the owner entry and the ANSI string are
      // taken back.
      wideOwners.Truncate(owners);
      text.Truncate(offset);
      return false;
    }
  }
  count++;
  return true;
}

// The pointers lead into the list's own buffers: a later AddString may move these, and Clear frees
// them.
bool TextList::GetNext(const char** str, const WChar** wide) {
  if (readPos >= text.size) return false;
  *str = reinterpret_cast<const char*>(text.data + readPos);
  const WChar* w = nullptr;
  // After "ab" without a wide form and "c" with one, wideOwners is {3}: no match at readPos 0, a
  // match at 3.
  if (wideIndex < wideOwners.size && wideOwners[wideIndex] == readPos) {
    w = wideText.data + wideReadPos;
    wideIndex++;
    wideReadPos += u32(StrLenW(w)) + 1;
  }
  if (wide != nullptr) *wide = w;
  readPos += u32(StrLen(*str)) + 1;
  return true;
}

bool TextList::GetString(char* dest, WChar* destW, int n) {
  if (dest == nullptr) return false;
  const char* s;
  const WChar* w;
  if (!GetNext(&s, &w)) return false;
  // n is the capacity of the destinations, terminator included (copying n
  // characters into n and terminating would overrun them).
  if (n <= 0) return true;
  StrCopyN(dest, s, n - 1);
  dest[n - 1] = 0;
  if (destW != nullptr) {
    if (w != nullptr) {
      StrCopyNW(destW, w, n - 1);
      destW[n - 1] = 0;
    } else {
      destW[0] = 0;
    }
  }
  return true;
}

const char* TextList::NextString() {
  const char* s;
  return GetNext(&s, nullptr) ? s : nullptr;
}

void TextList::Rewind() { readPos = wideReadPos = wideIndex = 0; }

void TextList::Clear() {
  Rewind();
  text.Reset();
  wideText.Reset();
  wideOwners.Reset();
  count = 0;
}

void (*gMemoryErrorHandler)() = nullptr;

void MemoryErrorExit() {
  // A handler that returns still leads to exit code 8.
  if (gMemoryErrorHandler != nullptr) gMemoryErrorHandler();
  exit(8);
}
