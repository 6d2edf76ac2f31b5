// The little the module needs of a C and C++ runtime. The module links no C
// runtime at all (no start-up code, no msvcrt.dll): its entry point is a plain
// function (module_main.cpp), and the few library routines the code and the
// compiler call are defined here. Compiled without link-time optimisation and
// without builtins, so that the compiler neither drops these definitions nor
// turns their loops back into calls of themselves.
#include <stddef.h>

#include <windows.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n) {
  void* d = dest;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
  return dest;
}

void* memmove(void* dest, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dest);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  if (d <= s || d >= s + n) return memcpy(dest, src, n);
  // Overlapping with the destination above the source: copy from the end.
  while (n-- > 0) d[n] = s[n];
  return dest;
}

void* memset(void* dest, int value, size_t n) {
  void* d = dest;
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
  return dest;
}

int memcmp(const void* a, const void* b, size_t n) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; i++)
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p != 0) p++;
  return size_t(p - s);
}

int strcmp(const char* a, const char* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}

int strncmp(const char* a, const char* b, size_t n) {
  for (; n > 0; n--, a++, b++) {
    if (*a != *b) return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
    if (*a == 0) break;
  }
  return 0;
}

char* strcpy(char* dest, const char* src) {
  char* d = dest;
  while ((*d++ = *src++) != 0) {
  }
  return dest;
}

char* strcat(char* dest, const char* src) {
  strcpy(dest + strlen(dest), src);
  return dest;
}

char* strchr(const char* s, int c) {
  for (;; s++) {
    if (*s == char(c)) return const_cast<char*>(s);
    if (*s == 0) return nullptr;
  }
}

char* strrchr(const char* s, int c) {
  const char* found = nullptr;
  for (;; s++) {
    if (*s == char(c)) found = s;
    if (*s == 0) return const_cast<char*>(found);
  }
}

char* strpbrk(const char* s, const char* set) {
  for (; *s != 0; s++)
    for (const char* t = set; *t != 0; t++)
      if (*s == *t) return const_cast<char*>(s);
  return nullptr;
}

// 64-bit division, which 32-bit code calls as a helper (the compiler's own
// helper library is not linked). Division by zero faults as the processor's
// divide instruction does.
static unsigned long long DivMod64(unsigned long long n, unsigned long long d, unsigned long long* rem) {
  unsigned int dh = unsigned(d >> 32);
  if (dh == 0) {
    unsigned int dl = unsigned(d), nh = unsigned(n >> 32), nl = unsigned(n);
    unsigned int qh = nh / dl, ql, rl;
    __asm__("divl %4" : "=a"(ql), "=d"(rl) : "a"(nl), "d"(nh % dl), "rm"(dl));
    if (rem != nullptr) *rem = rl;
    return (static_cast<unsigned long long>(qh) << 32) | ql;
  }
  // A divisor of 33 bits or more: the quotient fits in 32 bits.
  unsigned long long r = 0;
  unsigned int q = 0;
  for (int i = 63; i >= 0; i--) {
    bool carry = (r >> 63) != 0;
    r = (r << 1) | ((n >> i) & 1);
    q <<= 1;
    if (carry || r >= d) {
      r -= d;
      q |= 1;
    }
  }
  if (rem != nullptr) *rem = r;
  return q;
}

unsigned long long __udivdi3(unsigned long long n, unsigned long long d) { return DivMod64(n, d, nullptr); }

unsigned long long __umoddi3(unsigned long long n, unsigned long long d) {
  unsigned long long r;
  DivMod64(n, d, &r);
  return r;
}

long long __divdi3(long long n, long long d) {
  unsigned long long q = DivMod64(n < 0 ? 0 - static_cast<unsigned long long>(n) : n,
                                  d < 0 ? 0 - static_cast<unsigned long long>(d) : d, nullptr);
  return (n < 0) != (d < 0) ? static_cast<long long>(0 - q) : static_cast<long long>(q);
}

long long __moddi3(long long n, long long d) {
  unsigned long long r;
  DivMod64(n < 0 ? 0 - static_cast<unsigned long long>(n) : n, d < 0 ? 0 - static_cast<unsigned long long>(d) : d,
           &r);
  return n < 0 ? static_cast<long long>(0 - r) : static_cast<long long>(r);
}

// Bit scans on 64-bit values (undefined for zero, as the builtins are).
int __ctzdi2(unsigned long long x) {
  unsigned int lo = unsigned(x);
  return lo != 0 ? __builtin_ctz(lo) : 32 + __builtin_ctz(unsigned(x >> 32));
}
int __clzdi2(unsigned long long x) {
  unsigned int hi = unsigned(x >> 32);
  return hi != 0 ? __builtin_clz(hi) : 32 + __builtin_clz(unsigned(x));
}

// Stack probing for frames larger than a page: touches each page from the
// stack pointer down to the new frame's end, in order, so that the guard page
// moves down with it. Called with the frame size in eax; keeps all registers.
__asm__(
    ".globl ___chkstk_ms\n"
    "___chkstk_ms:\n"
    "  pushl %ecx\n"
    "  pushl %eax\n"
    "  leal 12(%esp), %ecx\n"
    "1:\n"
    "  cmpl $0x1000, %eax\n"
    "  jb 2f\n"
    "  subl $0x1000, %ecx\n"
    "  orl $0, (%ecx)\n"
    "  subl $0x1000, %eax\n"
    "  jmp 1b\n"
    "2:\n"
    "  subl %eax, %ecx\n"
    "  orl $0, (%ecx)\n"
    "  popl %eax\n"
    "  popl %ecx\n"
    "  ret\n");

// The module ends through ExitProcess; nothing is registered to run at exit
// (static objects are never destroyed: the process ends with them).
void exit(int code) { ExitProcess(UINT(code)); }
int atexit(void (*)(void)) { return 0; }

void __cxa_pure_virtual() { ExitProcess(255); }

}  // extern "C"

// Objects the module creates with new take their memory from the heap
// functions of the platform layer (their own operator new); deleting one only
// needs the matching release.
void operator delete(void* p) noexcept { HeapFree(GetProcessHeap(), 0, p); }
void operator delete(void* p, size_t) noexcept { HeapFree(GetProcessHeap(), 0, p); }
