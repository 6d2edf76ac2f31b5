#include "pack/filter_programs.h"

#include <stdio.h>
#include <stdlib.h>

#include "pack/vm_assembler.h"

namespace {

// On entry: r0..r2 from the record, r3 = global area, r4 = n, r5 = use count,
// r6 = entry position of the block, r7 = 0x40000 (empty stack). Every program
// ends by returning with the stack empty or by jumping beyond its last
// instruction; the solved padding bits that follow the code never run.

const char kX86Call[] = R"(
        sub   r1, r1
        sub   r4, 4           ; markers are examined while p < n - 4
        mov   r5, 1
        shl   r5, 24          ; 0x1000000
next:   cmp   r1, r4
        jae   done
        mov.b r2, [r1]
        inc   r1
        cmp.b r2, 0xe8
        jnz   next
        mov   r2, r1
        add   r2, r6          ; o = position after the marker in the entry
        mov   r0, [r1]        ; a, the stored address
        cmp   r0, r5
        jb    inside          ; 0 <= a < 0x1000000
        test  r0, r0
        jns   skip            ; a >= 0x1000000 stays
        add   r2, r0
        js    skip            ; a + o < 0 stays
        add   r0, r5
        jmp   store
inside: sub   r0, r2
store:  mov   [r1], r0
skip:   add   r1, 4
        jmp   next
done:   ret
)";

const char kX86CallJump[] = R"(
        sub   r1, r1
        sub   r4, 4
        mov   r5, 1
        shl   r5, 24
next:   cmp   r1, r4
        jae   done
        mov.b r2, [r1]
        inc   r1
        and.b r2, 0xfe        ; 0xe8 and 0xe9 alike
        cmp.b r2, 0xe8
        jnz   next
        mov   r2, r1
        add   r2, r6
        mov   r0, [r1]
        cmp   r0, r5
        jb    inside
        test  r0, r0
        jns   skip
        add   r2, r0
        js    skip
        add   r0, r5
        jmp   store
inside: sub   r0, r2
store:  mov   [r1], r0
skip:   add   r1, 4
        jmp   next
done:   ret
)";

// Bundle templates 16..31 in pairs: how many slots, counted down from slot 2,
// may hold branches (2 bits per pair at bit 2 * (template >> 1)). Slot i's
// opcode field sits at bit 41i + 42 and its target at bit 41i + 18: 32-bit
// words at bytes 5i + 5 and 5i + 2, both shifted by i + 2.
const char kItaniumBranch[] = R"(
        shr   r6, 4           ; bundle number in the entry
        sub   r1, r1
        sub   r4, 22
        cmp   r4, 0x3bfea     ; n < 22 or n >= 0x3c000: nothing to do
        jae   @60000
bundle: cmp   r1, r4
        ja    @60000
        movzx r0, [r1]
        and   r0, 0x1e
        mov   r2, 0x11c90000
        shr   r2, r0
        and   r2, 3           ; slots to examine
        jz    nextb
        mov   r3, r1
        add   r3, 10          ; slot 2 first
        mov   r0, 4
slot:   mov   r5, [r3+5]
        shr   r5, r0
        and   r5, 15
        cmp   r5, 5
        jnz   skips
        mov   r5, [r3+2]
        shr   r5, r0          ; target field in bits 0..19
        mov   r7, r5
        sub   r7, r6
        xor   r7, r5
        shl   r7, 12
        shr   r7, 12          ; changed bits of the field
        shl   r7, r0
        xor   [r3+2], r7
skips:  sub   r3, 5
        dec   r0
        dec   r2
        jnz   slot
nextb:  add   r1, 16
        inc   r6
        jmp   bundle
)";

// r5 = 2n comes with the record.
const char kChannelDelta[] = R"(
        mov   [r3+0x20], r4   ; the result follows the block
        sub   r1, r1
chan:   mov   r6, r4          ; n + channel
        sub.? r2, r2
byte:   sub.b r2, [r1]
        inc   r1
        mov.b [r6], r2
        add   r6, r0
        cmp   r6, r5
        jb    byte
        inc   r4
        dec   [r3]            ; channels left, in the copy of register 0
        jnz   chan
        ret
)";

// Global area use: [0] distance to the byte above (w), [4] colour position,
// [8] n + 3 (pointers to the byte above below it have no upper-left byte),
// [12] 2n, [0x14] start of the next channel, [0x10] n.
const char kRgbPredict[] = R"(
        mov   [r3+0x20], r4
        sub   [r3], 3
        mov   r5, r4
        add   r5, 3
        mov   [r3+8], r5
        add   r5, r4
        sub   r5, 3
        mov   [r3+12], r5
        mov   [r3+0x14], r4
        sub   r6, r6          ; input position
chan:   mov   r5, [r3+0x14]   ; output position n + i
        mov   r1, r5
        sub   r1, [r3]        ; position of the byte above
        sub   r2, r2          ; previous byte of the channel
byte:   mov   r7, r1
        sub   r7, [r3+8]
        js    store           ; no byte above: predict the previous one
        movzx r0, [r1]        ; up
        movzx r7, [r1-3]      ; up left
        sub   r0, r7          ; up - upleft
        mov   r4, r2
        sub   r4, r7          ; prev - upleft
        mov   r7, r0
        add   r7, r4
        neg   r0
        jns   a1
        neg   r0
a1:     neg   r4
        jns   a2
        neg   r4
a2:     neg   r7
        jns   a3
        neg   r7
a3:     cmp   r0, r4
        ja    notprev
        cmp   r0, r7
        jbe   store
notprev: cmp  r4, r7
        ja    upleft
        movzx r2, [r1]
        jmp   store
upleft: movzx r2, [r1-3]
store:  sub.b r2, [r6]
        inc   r6
        mov.b [r5], r2
        add   r5, 3
        add   r1, 3
        cmp   r5, [r3+12]
        jb    byte
        inc   [r3+0x14]
        cmp   [r3+0x14], [r3+8]
        jb    chan
        mov   r5, [r3+0x10]
        add   r5, [r3+4]      ; n + colour position
        mov   r0, [r3+12]
        sub   r0, 2
green:  cmp   r5, r0
        jae   @60000
        mov.b r2, [r5+1]
        add.b [r5], r2
        add.b [r5+2], r2
        add   r5, 3
        jmp   green
)";

// Records R_j (j = 0..3) at 0x3ffc0 + 16j hold {k_j, e_2j-1, e_2j, d_j} and are
// addressed through R_j - 0x40000 (the memory wraps), so that a loop over them
// ends at zero. Record 0 keeps d = 0: its first sum is e_0, its second the same
// value (it never wins the search, which keeps the first of equal sums), and
// its k has no effect. Scalars at r3 = 0x3ffb0: [0] sample count, [4] 2n,
// [8] channels (the stride), [12] start of the next channel, [-4] channels left.
const char kAudioPredict[] = R"(
        mov   [r3+0x20], r4
        sub   r1, r1          ; input position
        add   r3, 0x3fb0
        mov   [r3-4], r0
        mov   [r3+8], r0
        mov   [r3+12], r4
        mov   [r3+4], r4
        add   [r3+4], r4
chan:   mov   r4, -64
clear:  mov   [r4], 0
        add   r4, 4
        jnz   clear
        mov   [r3], 0
        sub   r2, r2          ; previous byte
        mov   r5, [r3+12]     ; output position
sample: movsx r0, [r1]
        shl   r0, 3           ; t = input as a signed byte, times 8
        mov   r4, r2
        shl   r4, 3
        mov   r6, -64
rec:    mov   r7, [r6+12]
        mul   r7, [r6]
        add   r4, r7          ; prediction sum
        mov   r7, r0
        sub   r7, [r6+12]
        neg   r7
        jns   a1
        neg   r7
a1:     add   [r6+4], r7
        mov   r7, r0
        add   r7, [r6+12]
        neg   r7
        jns   a2
        neg   r7
a2:     add   [r6+8], r7
        add   r6, 16
        jnz   rec
        shr   r4, 3           ; prediction in the low byte
        sub.b r4, [r1]
        inc   r1
        mov.b [r5], r4
        mov   r6, r4
        sub   r6, r2
        movsx r6, r6          ; delta of the output, as a signed byte
        movzx r2, r4
        xchg  [r3+0x2c], r6   ; d1 = delta
        neg   r6
        add   r6, [r3+0x2c]
        xchg  [r3+0x3c], r6   ; d2 = delta - old d1
        mov   [r3+0x4c], r6   ; d3 = old d2
        test  [r3], 31
        jnz   nexts
        mov   r4, -1          ; smallest sum so far
        mov   r0, -64
minl:   cmp   [r0+4], r4
        jae   m1
        mov   r4, [r0+4]
        mov   r6, r0          ; odd sum: k down
m1:     cmp   [r0+8], r4
        jae   m2
        mov   r4, [r0+8]
        mov   r6, r0
        dec   r6              ; even sum: k up, at [r6+1]
m2:     mov   [r0+4], 0
        mov   [r0+8], 0
        add   r0, 16
        jnz   minl
        test  r6, 1
        jnz   up
        cmp   [r6], -17
        jz    nexts
        dec   [r6]
        jmp   nexts
up:     cmp   [r6+1], 16
        jz    nexts
        inc   [r6+1]
nexts:  inc   [r3]
        add   r5, [r3+8]
        cmp   r5, [r3+4]
        jb    sample
        inc   [r3+12]
        dec   [r3-4]
        jnz   chan
        jmp   @60000
)";

const char kCaseRestore[] = R"(
        mov   r6, r4          ; output after the block
next:   mov.b r2, [r1]
        inc   r1
        cmp.b r2, 2
        jnz   store
        mov.b r2, [r1]
        inc   r1
        cmp.b r2, 2
        jz    store
        sub.b r2, 32
store:  mov.b [r6], r2
        inc   r6
        cmp   r1, r4
        jb    next
        sub   r6, r4
        mov   [r3+0x1c], r6
        mov   [r3+0x20], r4
        ret
)";

const StandardFilterEntry* TableEntry(StandardFilterType type) {
  for (const StandardFilterEntry& e : kStandardFilterTable)
    if (e.type == type) return &e;
  return nullptr;
}

}  // namespace

const char* StandardFilterSource(StandardFilterType type) {
  switch (type) {
    case kFilterX86Call: return kX86Call;
    case kFilterX86CallJump: return kX86CallJump;
    case kFilterItaniumBranch: return kItaniumBranch;
    case kFilterRgbPredict: return kRgbPredict;
    case kFilterAudioPredict: return kAudioPredict;
    case kFilterChannelDelta: return kChannelDelta;
    case kFilterCaseRestore: return kCaseRestore;
    default: return nullptr;
  }
}

std::vector<u8> AssembleFilterSource(StandardFilterType type, size_t* codeBits, std::vector<size_t>* freeBits) {
  const char* source = StandardFilterSource(type);
  if (source == nullptr) return {};
  VmAssembler a;
  if (!a.Assemble(source)) {
    fprintf(stderr, "filter program %u: %s\n", unsigned(type), a.Error().c_str());
    abort();
  }
  std::vector<u8> code = a.Finish();
  if (codeBits != nullptr) *codeBits = a.CodeBits();
  if (freeBits != nullptr) *freeBits = a.FreeBits();
  return code;
}

const std::vector<u8>& StandardFilterProgram(StandardFilterType type) {
  static std::vector<u8> programs[8];
  static bool built[8];
  static const std::vector<u8> kEmpty;
  const StandardFilterEntry* entry = TableEntry(type);
  if (entry == nullptr) return kEmpty;
  if (!built[type]) {
    size_t bits = 0;
    std::vector<size_t> free;
    std::vector<u8> code = AssembleFilterSource(type, &bits, &free);
    programs[type] = PadToCrc(code, bits, free, entry->length, entry->crc);
    if (programs[type].empty()) {
      // The sources are fixed: this is a build fault that the tests catch.
      fprintf(stderr, "filter program %u does not fit %u bytes (%zu code bits)\n", unsigned(type),
              unsigned(entry->length), bits);
      abort();
    }
    built[type] = true;
  }
  return programs[type];
}
