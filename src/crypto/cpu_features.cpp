// CPUID query for the dispatch of the crypto and filter paths.
#include "crypto/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

static CpuFeatures gCpuFeatures;
static bool gCpuFeaturesKnown = false;

static void DetectCpuFeatures(CpuFeatures& f) {
  f.aesNi = false;
  f.shaNi = false;
  f.pclmul = false;
  f.sse2 = false;
  f.popcnt = false;
  f.avx512 = false;
#if defined(__i386__) || defined(__x86_64__)
  // __get_cpuid_max tests the EFLAGS ID bit on 32-bit x86 before using CPUID
  // and answers 0 when the instruction does not exist.
  unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  if (maxLeaf < 1) return;
  unsigned a, b, c, d;
  __cpuid(1, a, b, c, d);
  [[maybe_unused]] const unsigned leaf1c = c;
  const bool sse2 = (d & (1u << 26)) != 0;
  const bool fxsr = (d & (1u << 24)) != 0;
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  const bool aes = (c & (1u << 25)) != 0;
  const bool base = fxsr && sse2 && ssse3;
  f.sse2 = fxsr && sse2;
#if !VAZ_SMALL_CODE
  f.popcnt = f.sse2 && (c & (1u << 23)) != 0;
#endif
  f.aesNi = base && aes;
  f.pclmul = base && sse41 && (c & (1u << 1)) != 0;
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    const bool sha = (b & (1u << 29)) != 0;
    f.shaNi = base && sse41 && sha;
#if !VAZ_SMALL_CODE
    const bool avx512 = (b & (1u << 16)) != 0 && (b & (1u << 30)) != 0 && (b & (1u << 31)) != 0 &&
                        (c & (1u << 6)) != 0;
    // The system must save the vector state: XSAVE enabled by it (OSXSAVE),
    // and the SSE, AVX, mask and upper ZMM parts in XCR0.
    const bool osxsave = (leaf1c & (1u << 27)) != 0;
    if (avx512 && osxsave && f.popcnt) {
      u32 xcr0Low, xcr0High;
      __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
      f.avx512 = (xcr0Low & 0xE6u) == 0xE6u;
    }
#endif
  }
#endif
}

const CpuFeatures& GetCpuFeatures() {
  if (!gCpuFeaturesKnown) {
    DetectCpuFeatures(gCpuFeatures);
    gCpuFeaturesKnown = true;
  }
  return gCpuFeatures;
}
