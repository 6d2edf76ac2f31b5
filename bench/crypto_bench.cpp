// Key derivation and AES-128-CBC decryption, ours against OpenSSL's on the
// same workload. bench/crypto_compare.py runs the pairs interleaved and prints
// the median ratios; OpenSSL's software AES is measured by a second process
// started with OPENSSL_ia32cap masking AES-NI.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "crypto/aes128.h"
#include "crypto/key_derivation.h"
#include "crypto/sha1.h"

#ifdef VAZ_HAVE_OPENSSL
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>
#endif

namespace {

const char kPassword[] = "Passw0rd";
const u8 kSalt[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
constexpr size_t kAesBufferSize = 32768;  // the reader's input buffer

void DeriveOurs(benchmark::State& state, bool hardware) {
  if (Sha1UseHardware(hardware) != hardware) {
    state.SkipWithError("no SHA extensions");
    return;
  }
  u8 key[16], iv[16];
  for (auto _ : state) {
    DeriveKeys(kPassword, kSalt, true, key, iv);
    benchmark::DoNotOptimize(key);
  }
  Sha1UseHardware(true);
}

void BM_DeriveKeys_Vaz(benchmark::State& state) { DeriveOurs(state, true); }
void BM_DeriveKeys_VazPortable(benchmark::State& state) { DeriveOurs(state, false); }
BENCHMARK(BM_DeriveKeys_Vaz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeriveKeys_VazPortable)->Unit(benchmark::kMillisecond);

void AesOurs(benchmark::State& state, bool hardware) {
  if (AesUseHardware(hardware) != hardware) {
    state.SkipWithError("no AES-NI");
    return;
  }
  std::vector<u8> data(kAesBufferSize, 0x5A);
  u8 key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  CryptContext ctx;
  AesInit(ctx, key, iv);
  for (auto _ : state) {
    ctx.DecryptBlocks(data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(i64(state.iterations()) * i64(data.size()));
  AesUseHardware(true);
}

void BM_AesCbcDecrypt_Vaz(benchmark::State& state) { AesOurs(state, true); }
void BM_AesCbcDecrypt_VazPortable(benchmark::State& state) { AesOurs(state, false); }
BENCHMARK(BM_AesCbcDecrypt_Vaz);
BENCHMARK(BM_AesCbcDecrypt_VazPortable);

#ifdef VAZ_HAVE_OPENSSL
// The same derivation with OpenSSL's SHA-1: a standard hash over the raw input
// and the round-number bytes (hands-off mode is exactly that).
void BM_DeriveKeys_OpenSsl(benchmark::State& state) {
  u8 raw[2 * sizeof(kPassword) + 8];
  size_t rawSize = 0;
  for (size_t i = 0; kPassword[i] != 0; i++) {
    raw[rawSize++] = u8(kPassword[i]);
    raw[rawSize++] = 0;
  }
  memcpy(raw + rawSize, kSalt, 8);
  rawSize += 8;
  u8 key[16], iv[16], digest[20];
  for (auto _ : state) {
    SHA_CTX sha;
    SHA1_Init(&sha);
    for (u32 i = 0; i < 0x40000; i++) {
      const u8 number[3] = {u8(i), u8(i >> 8), u8(i >> 16)};
      SHA1_Update(&sha, raw, rawSize);
      SHA1_Update(&sha, number, 3);
      if (i % 0x4000 == 0) {
        SHA_CTX copy = sha;
        SHA1_Final(digest, &copy);
        iv[i / 0x4000] = digest[19];
      }
    }
    SHA1_Final(digest, &sha);
    for (int k = 0; k < 4; k++)
      for (int j = 0; j < 4; j++) key[4 * k + j] = digest[4 * k + 3 - j];
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(iv);
  }
}
BENCHMARK(BM_DeriveKeys_OpenSsl)->Unit(benchmark::kMillisecond);

// OpenSSL's path is whatever its CPU detection chose for this process.
void BM_AesCbcDecrypt_OpenSsl(benchmark::State& state) {
  std::vector<u8> data(kAesBufferSize, 0x5A);
  u8 key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (auto _ : state) {
    int outLen = 0;
    EVP_DecryptUpdate(ctx, data.data(), &outLen, data.data(), int(data.size()));
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  state.SetBytesProcessed(i64(state.iterations()) * i64(data.size()));
}
BENCHMARK(BM_AesCbcDecrypt_OpenSsl);
#endif

}  // namespace

BENCHMARK_MAIN();
