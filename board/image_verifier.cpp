// The image verifier: a detached RSA-2048 signature, PKCS #1 v1.5 over the image's SHA-256, checked
// with the public half of the key that the build made. Only the diagnostics key is known.
#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "board/board.h"
#include "config/platform_services.h"
#include "generated/diagnostics_key.h"
#include "platform/services/crypto_heap.h"
#include "support/protocol.h"
#include "uefi/oem/image_verifier.h"

extern "C" {
#include <tommath.h>
}

namespace {

constexpr UINTN SHA256_BYTES = 32;
using SHA256_DIGEST = std::array<UINT8, SHA256_BYTES>;

static_assert(sizeof(DIAGNOSTICS_PUBLIC_MODULUS) == IMAGE_SIGNATURE_SIZE);
constexpr UINT8 PUBLIC_EXPONENT[] = {0x01, 0x00, 0x01};

// The DER DigestInfo that precedes a SHA-256 digest in the signed block.
constexpr UINT8 SHA256_DIGEST_INFO[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

constexpr std::array<UINT32, 64> ROUND_CONSTANTS = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

using HASH_STATE = std::array<UINT32, 8>;

void HashBlock(HASH_STATE& state, std::span<const UINT8, 64> block) {
  std::array<UINT32, 64> schedule{};
  for (UINTN i = 0; i < 16; ++i)
    schedule[i] = UINT32{block[4 * i]} << 24 | UINT32{block[4 * i + 1]} << 16 |
                  UINT32{block[4 * i + 2]} << 8 | block[4 * i + 3];
  for (UINTN i = 16; i < schedule.size(); ++i) {
    const UINT32 low = schedule[i - 15], high = schedule[i - 2];
    schedule[i] = schedule[i - 16] + schedule[i - 7] + (std::rotr(low, 7) ^ std::rotr(low, 18) ^ (low >> 3)) +
                  (std::rotr(high, 17) ^ std::rotr(high, 19) ^ (high >> 10));
  }
  auto [a, b, c, d, e, f, g, h] = state;
  for (UINTN i = 0; i < schedule.size(); ++i) {
    const UINT32 first = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                         ROUND_CONSTANTS[i] + schedule[i];
    const UINT32 second =
        (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + first, d = c, c = b, b = a, a = first + second;
  }
  const HASH_STATE rounds{a, b, c, d, e, f, g, h};
  for (UINTN i = 0; i < state.size(); ++i) state[i] += rounds[i];
}

// SHA-256 of FIPS 180-4: whole blocks straight from the image, then the padded tail.
SHA256_DIGEST Sha256(std::span<const UINT8> data) {
  HASH_STATE state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const UINTN whole = data.size() / 64 * 64;
  for (UINTN offset = 0; offset < whole; offset += 64) HashBlock(state, data.subspan(offset).first<64>());
  std::array<UINT8, 128> tail{};
  const std::span<const UINT8> rest = data.subspan(whole);
  std::copy(rest.begin(), rest.end(), tail.begin());
  tail[rest.size()] = 0x80;
  const UINTN tailSize = rest.size() < 56 ? 64 : 128;
  const UINT64 bits = static_cast<UINT64>(data.size()) * 8;
  for (UINTN i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<UINT8>(bits >> (8 * i));
  for (UINTN offset = 0; offset < tailSize; offset += 64)
    HashBlock(state, std::span<const UINT8>(tail).subspan(offset).first<64>());
  SHA256_DIGEST digest{};
  for (UINTN i = 0; i < digest.size(); ++i)
    digest[i] = static_cast<UINT8>(state[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

// The block that a valid signature opens to: 00 01 FF... 00 DigestInfo digest.
std::array<UINT8, IMAGE_SIGNATURE_SIZE> ExpectedBlock(const SHA256_DIGEST& digest) {
  std::array<UINT8, IMAGE_SIGNATURE_SIZE> block{};
  block.fill(0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  const UINTN tail = 1 + sizeof(SHA256_DIGEST_INFO) + digest.size();
  UINT8* out = block.data() + block.size() - tail;
  *out++ = 0x00;
  out = std::copy(std::begin(SHA256_DIGEST_INFO), std::end(SHA256_DIGEST_INFO), out);
  std::copy(digest.begin(), digest.end(), out);
  return block;
}

// signature^e mod n, big-endian and as long as the modulus; false where the signature is no number
// below the modulus.
bool OpenSignature(std::span<const UINT8, IMAGE_SIGNATURE_SIZE> signature,
                   std::array<UINT8, IMAGE_SIGNATURE_SIZE>& block) {
  mp_int value, exponent, modulus;
  if (mp_init_multi(&value, &exponent, &modulus, nullptr) != MP_OKAY) return false;
  bool opened =
      mp_from_ubin(&value, signature.data(), signature.size()) == MP_OKAY &&
      mp_from_ubin(&exponent, PUBLIC_EXPONENT, sizeof(PUBLIC_EXPONENT)) == MP_OKAY &&
      mp_from_ubin(&modulus, DIAGNOSTICS_PUBLIC_MODULUS, sizeof(DIAGNOSTICS_PUBLIC_MODULUS)) == MP_OKAY &&
      mp_cmp(&value, &modulus) == MP_LT && mp_exptmod(&value, &exponent, &modulus, &value) == MP_OKAY;
  const UINTN length = opened ? mp_ubin_size(&value) : 0;
  if (opened && length <= block.size()) {
    block.fill(0);
    size_t written = 0;
    opened = mp_to_ubin(&value, block.data() + block.size() - length, length, &written) == MP_OKAY;
  } else {
    opened = false;
  }
  mp_clear_multi(&value, &exponent, &modulus, nullptr);
  return opened;
}

// The big numbers live on the crypto heap, which is wiped before and after every check.
bool PrepareHeap() {
  if (!CryptoHeapPointer) {
    void* heap = nullptr;
    if (EFI_ERROR(ProgramBootServices->AllocatePool(EfiBootServicesData, CRYPTO_HEAP_SIZE, &heap)))
      return false;
    CryptoHeapPointer = static_cast<UINT8*>(heap);
  }
  InitCryptoHeap();
  ResetCryptoHeap();
  return true;
}

BOOLEAN Verify(const UINT8* signature, const UINT8* image, UINT64 imageSize, const EFI_GUID* keyId) {
  if (!signature || !image || !keyId || *keyId != DIAGNOSTICS_KEY_ID) return false;
  if (imageSize > static_cast<UINT64>(static_cast<UINTN>(-1)) || !PrepareHeap()) return false;
  const SHA256_DIGEST digest = Sha256({image, static_cast<UINTN>(imageSize)});
  std::array<UINT8, IMAGE_SIGNATURE_SIZE> block{};
  const bool valid =
      OpenSignature(std::span<const UINT8, IMAGE_SIGNATURE_SIZE>(signature, IMAGE_SIGNATURE_SIZE), block) &&
      block == ExpectedBlock(digest);
  ResetCryptoHeap();
  return valid;
}

constinit IMAGE_SIGNATURE_VERIFY_PROTOCOL ImageVerifier{nullptr, Verify};

}  // namespace

EFI_STATUS InstallImageVerifier() { return InstallProtocol(ImageVerifier); }
