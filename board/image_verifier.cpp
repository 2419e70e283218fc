// The image verifier: a detached RSA-2048 signature, PKCS #1 v1.5 over the image's SHA-256, checked
// with the public half of the key that the build made. Only the diagnostics key is known.
#include <algorithm>
#include <array>
#include <span>

#include "board/board.h"
#include "board/sha256.h"
#include "config/platform_services.h"
#include "generated/diagnostics_key.h"
#include "platform/services/crypto_heap.h"
#include "support/protocol.h"
#include "uefi/oem/image_verifier.h"

extern "C" {
#include <tommath.h>
}

namespace {

static_assert(sizeof(DIAGNOSTICS_PUBLIC_MODULUS) == IMAGE_SIGNATURE_SIZE);
constexpr UINT8 PUBLIC_EXPONENT[] = {0x01, 0x00, 0x01};

// The DER DigestInfo that precedes a SHA-256 digest in the signed block.
constexpr UINT8 SHA256_DIGEST_INFO[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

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
  const SHA256_DIGEST digest = Sha256Of({image, static_cast<UINTN>(imageSize)});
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
