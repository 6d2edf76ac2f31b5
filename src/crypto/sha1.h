// SHA-1 (FIPS 180-1), the hash of the password key derivation.
//
// The digest is handed out as five 32-bit words H0..H4 in host order; the usual
// 20-byte digest is their big-endian serialisation (bytes 4k..4k+3 are word k,
// most significant byte first).
//
// Every call takes `handsOff`:
// - true: the caller's data is only read.
// - false: every 64-byte block that Sha1Update transforms directly where it
//   lies in the caller's memory (each whole block after the one that completes
//   the internal buffer) is left holding the last sixteen words of its message
//   schedule, W64..W79, as host-order 32-bit words. Bytes that only pass
//   through the internal buffer are never changed. Keys of archives with the
//   older encryption versions depend on this overwriting.
// The hash value is the standard one in both modes.
//
// A portable transform is always built; a SHA extensions transform is used
// when the processor has it (bit-identical results, write-back included).
#pragma once

#include "platform/base.h"

struct Sha1Context {
  u32 state[5];     // H0..H4
  u32 bitCount[2];  // message bits so far: low word, high word
  u8 block[64];     // the partly filled current block
};

// Standard initial state, bit count 0.
void Sha1Init(Sha1Context& ctx);
// Hashes `size` bytes at `data` (see handsOff above; data may be null when
// size is 0).
void Sha1Update(Sha1Context& ctx, u8* data, u32 size, bool handsOff);
// Pads, copies H0..H4 to `digest` and overwrites the context with zeros: it
// needs a new Sha1Init before further use.
void Sha1Final(Sha1Context& ctx, u32 digest[5], bool handsOff);

// Selects the SHA extensions transform when `wanted` and the processor has
// them, the portable one otherwise; returns whether the hardware path is now in
// use. Without a call the hardware path is chosen when available.
bool Sha1UseHardware(bool wanted);
