// PNG pictures for `vaz sfx -bitmap`: decoded here (zlib inflate included)
// and written as the .bmp file the resource writer takes.
#pragma once

#include <string>
#include <vector>

#include "platform/base.h"

bool IsPngFile(const std::vector<u8>& bytes);

// A non-interlaced PNG of any colour type and bit depth as a 24-bit .bmp
// file; transparent parts are laid over `background` (0xRRGGBB), the colour
// of the dialog behind the picture. False with error set otherwise.
bool PngToBmp(const std::vector<u8>& png, u32 background, std::vector<u8>* bmp, std::string* error);

// Raw DEFLATE data (RFC 1951); false when it is malformed or ends early.
bool Inflate(const u8* data, size_t size, std::vector<u8>* out);
