// Processor features that select the hardware paths of SHA-1, AES-128,
// CRC-32 and the x86 filter.
//
// The module is built for plain i686, so the extensions are detected at run
// time: CPUID is only executed when the processor has it (on 32-bit x86 the
// EFLAGS ID bit is tested first), and without CPUID every feature is off.
// Non-x86 builds report no features.
#pragma once

#include "platform/base.h"

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__)
// Hardware paths exist (compiled with target attributes, chosen at run time).
#define VAZ_X86_SIMD 1
// 32-bit Windows guarantees only 4-byte stack alignment (window procedures are
// entered that way), so functions that keep SSE values on the stack realign
// their frame.
#if defined(_WIN32) && defined(__i386__)
#define VAZ_SIMD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define VAZ_SIMD_ENTRY
#endif
#endif

struct CpuFeatures {
  bool aesNi;  // AES-NI with SSE2 and SSSE3
  bool shaNi;  // SHA extensions with SSSE3 and SSE4.1
  bool pclmul;  // carry-less multiply with SSE4.1
  bool sse2;
  // Not detected in the module, which has no path that uses them:
  bool popcnt;  // POPCNT with SSE2
  // AVX-512 F, BW, VL and VBMI2 with POPCNT, their registers saved by the
  // system
  bool avx512;
};

// Detected once on the first call; the same record afterwards.
const CpuFeatures& GetCpuFeatures();
