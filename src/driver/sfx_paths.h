// Small helpers for the driver's own names in fixed buffers of kNameSize or
// kLineSize bytes.
#pragma once

#include "platform/base.h"

namespace sfx {

// Appends '\' unless the text is empty or already ends with a slash; keeps the
// text within kNameSize bytes.
void AddSlash(char* path);
// Appends src to dest, cut to fit a buffer of size bytes.
void AppendCut(char* dest, const char* src, size_t size);

}  // namespace sfx
