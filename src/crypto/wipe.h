// Overwriting of secrets (passwords, keys, hash states) that the compiler may
// not drop as dead stores.
#pragma once

#include "platform/base.h"

inline void WipeMemory(void* p, size_t n) {
  volatile u8* q = static_cast<volatile u8*>(p);
  while (n-- > 0) *q++ = 0;
}
