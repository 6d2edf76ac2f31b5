/*
 * Rebuilds a UTF-16 name from coded bytes that borrow from the narrow name. The output index d is
 * also the position in the narrow name, so a run copies from where the output stands.
 */
#include "archive/wide_name.h"

void UnpackWideName(const u8* narrow, u32 narrowSize, const u8* encoded, u32 count, WChar* nameW,
                    u32 limit) {
  if (limit == 0) return;
  auto enc = [&](u32 i) -> u32 { return i < count ? encoded[i] : 0; };
  auto nar = [&](u32 i) -> u32 { return i < narrowSize ? narrow[i] : 0; };
  u32 highByte = enc(0);
  u32 e = 1;
  u32 d = 0;
  u32 flagByte = 0;
  u32 flagBits = 0;
  while (e < count && d < limit) {
    if (flagBits == 0) {
      flagByte = enc(e++);
      flagBits = 8;
    }
    // The flag byte 0x1B, bits 00 01 10 11, selects cases 0, 1, 2 and 3 in turn.
    switch ((flagByte >> 6) & 3) {
      case 0:
        nameW[d++] = WChar(enc(e++));
        break;
      case 1:
        nameW[d++] = WChar(enc(e++) + (highByte << 8));
        break;
      case 2:
        nameW[d++] = WChar(enc(e) + (enc(e + 1) << 8));
        e += 2;
        break;
      case 3: {
        u32 len = enc(e++);
        if (len & 0x80) {
          u32 correction = enc(e++);
          // A length byte of 0x83 gives 5 units. The sum wraps within the low byte and does not
          // carry into highByte.
          for (len = (len & 0x7F) + 2; len > 0 && d < limit; len--, d++)
            nameW[d] = WChar(((nar(d) + correction) & 0xFF) + (highByte << 8));
        } else {
          for (len += 2; len > 0 && d < limit; len--, d++) nameW[d] = WChar(nar(d));
        }
        break;
      }
    }
    flagByte = (flagByte << 2) & 0xFF;
    flagBits -= 2;
  }
  // A name that fills the buffer loses its last unit to the terminator.
  nameW[d < limit ? d : limit - 1] = 0;
}
