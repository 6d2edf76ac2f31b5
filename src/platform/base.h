// Fixed-width types and the limits every part of the system shares.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int8_t i8;
typedef int16_t i16;
typedef int32_t i32;
typedef int64_t i64;

// Wide (UTF-16) characters. On Windows the same layout as wchar_t; on the host a
// 16-bit type of its own, so that names behave identically in both builds.
typedef char16_t WChar;

// Names and paths travel in buffers of this many characters (1023 + terminator).
constexpr int kNameSize = 1024;
// Script lines and fields.
constexpr int kLineSize = 4096;

template <typename T, size_t N>
constexpr size_t CountOf(const T (&)[N]) { return N; }

inline u16 GetLe16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
inline u32 GetLe32(const u8* p) {
  return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
inline void PutLe16(u8* p, u16 v) { p[0] = u8(v); p[1] = u8(v >> 8); }
inline void PutLe32(u8* p, u32 v) {
  p[0] = u8(v); p[1] = u8(v >> 8); p[2] = u8(v >> 16); p[3] = u8(v >> 24);
}

#if defined(__GNUC__)
#define VAZ_LIKELY(x) __builtin_expect(!!(x), 1)
#define VAZ_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define VAZ_LIKELY(x) (x)
#define VAZ_UNLIKELY(x) (x)
#endif
