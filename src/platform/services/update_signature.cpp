#include "platform/services/update_signature.h"

#include <bit>
#include <cstring>
#include <span>

#include "platform/services/crypto_heap.h"
#include "support/event.h"
#include "support/protocol.h"
#include "uefi/media.h"

extern "C" {
#include <tommath.h>
}

struct RSA_PUBLIC_KEY {
  mp_int* Modulus;
  mp_int* Exponent;
};

namespace {

constexpr UINT8 PUBLIC_EXPONENT[] = {0x01, 0x00, 0x01};
constexpr UINTN MIN_PADDING = 8;
// The DER DigestInfo prefix of a SHA-1 digest.
constexpr UINT8 SHA1_DIGEST_INFO[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                      0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

constinit Event ExitBootServicesEvent;
constinit Event AddressChangeEvent;

void* HeapNew(UINTN size) { return CryptoHeapAllocate(static_cast<UINT32>(size)); }

mp_int* NewBigInt() {
  auto* number = static_cast<mp_int*>(HeapNew(sizeof(mp_int)));
  if (number && mp_init(number) != MP_OKAY) {
    CryptoHeapFree(number);
    return nullptr;
  }
  return number;
}

void FreeBigInt(mp_int* number) {
  if (!number) return;
  mp_clear(number);
  CryptoHeapFree(number);
}

void ConvertHeapOnAddressChange(EFI_EVENT, void*) { ConvertCryptoHeapPointer(); }

// The driver's code goes with the boot services: the address-change notification must not outlive them.
// The system table's own pointer, since the library may have let go of the boot services already.
void CloseAddressChangeOnExit(EFI_EVENT, void*) {
  if (EFI_EVENT event = AddressChangeEvent.Release()) ProgramSystemTable->BootServices->CloseEvent(event);
}

void FollowRuntimeOnce() {
  if (ExitBootServicesEvent) return;
  ProgramBootServices->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_CALLBACK, CloseAddressChangeOnExit,
                                   nullptr, ExitBootServicesEvent.Receive());
  ProgramBootServices->CreateEvent(EVT_SIGNAL_VIRTUAL_ADDRESS_CHANGE, TPL_CALLBACK,
                                   ConvertHeapOnAddressChange, nullptr, AddressChangeEvent.Receive());
}

// The SHA-1 of FIPS 180-1, block by block.
class Sha1 {
 public:
  void Update(ByteView data) {
    for (UINT8 byte : data) {
      block_[used_++] = byte;
      if (used_ == block_.size()) Compress();
    }
    length_ += data.size();
  }

  SHA1_DIGEST Finish() {
    const UINT64 bits = length_ * 8;
    block_[used_++] = 0x80;
    if (used_ > 56) {
      std::fill(block_.begin() + used_, block_.end(), 0);
      used_ = block_.size();
      Compress();
    }
    std::fill(block_.begin() + used_, block_.begin() + 56, 0);
    for (UINTN i = 0; i < 8; ++i) block_[63 - i] = static_cast<UINT8>(bits >> (8 * i));
    used_ = block_.size();
    Compress();
    SHA1_DIGEST digest{};
    for (UINTN i = 0; i < SHA1_DIGEST_SIZE; ++i)
      digest[i] = static_cast<UINT8>(state_[i / 4] >> (24 - 8 * (i % 4)));
    Wipe();
    return digest;
  }

  ~Sha1() { Wipe(); }

 private:
  void Compress() {
    UINT32 w[80];
    for (UINTN i = 0; i < 16; ++i)
      w[i] = UINT32{block_[4 * i]} << 24 | UINT32{block_[4 * i + 1]} << 16 | UINT32{block_[4 * i + 2]} << 8 |
             block_[4 * i + 3];
    for (UINTN i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    UINT32 a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (UINTN i = 0; i < 80; ++i) {
      UINT32 f, k;
      if (i < 20)
        f = (b & c) | (~b & d), k = 0x5A827999;
      else if (i < 40)
        f = b ^ c ^ d, k = 0x6ED9EBA1;
      else if (i < 60)
        f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
      else
        f = b ^ c ^ d, k = 0xCA62C1D6;
      const UINT32 t = std::rotl(a, 5) + f + e + k + w[i];
      e = d, d = c, c = std::rotl(b, 30), b = a, a = t;
    }
    state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d, state_[4] += e;
    std::memset(w, 0, sizeof(w));
    used_ = 0;
  }

  void Wipe() {
    volatile UINT8* bytes = block_.data();
    for (UINTN i = 0; i < block_.size(); ++i) bytes[i] = 0;
  }

  std::array<UINT8, 64> block_{};
  UINTN used_ = 0;
  UINT64 length_ = 0;
  UINT32 state_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
};

// Whether the block is the PKCS #1 v1.5 encoding of the SHA-1 digest, filling it exactly.
bool IsPkcs1Sha1Encoding(std::span<const UINT8> block, const SHA1_DIGEST& digest) {
  const UINTN tail = 1 + sizeof(SHA1_DIGEST_INFO) + SHA1_DIGEST_SIZE;
  if (block.size() < 2 + MIN_PADDING + tail || block[0] != 0x00 || block[1] != 0x01) return false;
  const UINTN padding = block.size() - 2 - tail;
  for (UINTN i = 2; i < 2 + padding; ++i)
    if (block[i] != 0xFF) return false;
  const UINT8* rest = block.data() + 2 + padding;
  return rest[0] == 0x00 && std::memcmp(rest + 1, SHA1_DIGEST_INFO, sizeof(SHA1_DIGEST_INFO)) == 0 &&
         std::memcmp(rest + 1 + sizeof(SHA1_DIGEST_INFO), digest.data(), SHA1_DIGEST_SIZE) == 0;
}

bool CheckSignature(const UINT8* data, UINT64 dataSize, const UINT8* signature, UINT64 signatureSize) {
  if (!data || !dataSize || !signature || !signatureSize) return false;
  PoolBuffer modulus;
  if (EFI_ERROR(ReadFirmwareVolumeFile(UPDATE_PUBLIC_KEY_FILE, modulus)) || modulus.empty() ||
      modulus.size() > UPDATE_KEY_MAX_BYTES)
    return false;
  const SHA1_DIGEST digest = Sha1HashBuffers({data, static_cast<UINTN>(dataSize)});
  RSA_PUBLIC_KEY* key = CreateRsaPublicKey(modulus.data(), modulus.size(), PUBLIC_EXPONENT);
  if (!key) return false;
  const UINTN modulusBytes = (static_cast<UINTN>(mp_count_bits(key->Modulus)) + 7) / 8;
  bool valid = false;
  if (signatureSize == modulusBytes) {
    std::array<UINT8, UPDATE_KEY_MAX_BYTES> work{};
    std::array<UINT8, UPDATE_KEY_MAX_BYTES> result{};
    for (UINTN i = 0; i < signatureSize; ++i) work[i] = signature[signatureSize - 1 - i];
    UINT64 outLength = result.size();
    valid = RsaPublicOperation(work.data(), signatureSize, result.data(), &outLength, key) == 0 &&
            IsPkcs1Sha1Encoding(std::span(result).first(outLength), digest);
  }
  FreeRsaKey(key);
  return valid;
}

}  // namespace

SHA1_DIGEST Sha1HashBuffers(ByteView data) {
  Sha1 sha;
  sha.Update(data);
  return sha.Finish();
}

RSA_PUBLIC_KEY* CreateRsaPublicKey(const UINT8* modulus, UINT64 length, const UINT8* exponent) {
  if (!exponent || !modulus || length == 0) return nullptr;
  const UINT8* bytes = modulus;
  UINT8* padded = nullptr;
  if (modulus[0] & 0x80) {
    padded = static_cast<UINT8*>(HeapNew(length + 1));
    if (!padded) return nullptr;
    std::memcpy(padded + 1, modulus, length);
    bytes = padded;
    ++length;
  }
  auto* key = static_cast<RSA_PUBLIC_KEY*>(HeapNew(sizeof(RSA_PUBLIC_KEY)));
  if (key) {
    key->Modulus = NewBigInt();
    key->Exponent = NewBigInt();
    if (!key->Modulus || !key->Exponent || mp_from_ubin(key->Modulus, bytes, length) != MP_OKAY ||
        mp_from_ubin(key->Exponent, exponent, sizeof(PUBLIC_EXPONENT)) != MP_OKAY) {
      FreeRsaKey(key);
      key = nullptr;
    }
  }
  CryptoHeapFree(padded);
  return key;
}

void FreeRsaKey(RSA_PUBLIC_KEY* key) {
  if (!key) return;
  FreeBigInt(key->Modulus);
  FreeBigInt(key->Exponent);
  CryptoHeapFree(key);
}

INTN RsaPublicOperation(const UINT8* input, UINT64 length, UINT8* output, UINT64* outLength,
                        RSA_PUBLIC_KEY* key) {
  mp_int* x = NewBigInt();
  if (!x) return -1;
  INTN result = -1;
  if (mp_from_ubin(x, input, length) == MP_OKAY && mp_cmp_mag(x, key->Modulus) != MP_GT &&
      !mp_isneg(key->Modulus) && !mp_isneg(key->Exponent) &&
      mp_exptmod(x, key->Exponent, key->Modulus, x) == MP_OKAY) {
    const UINTN k = (static_cast<UINTN>(mp_count_bits(key->Modulus)) + 7) / 8;
    const UINTN needed = mp_ubin_size(x);
    if (k > *outLength) {
      *outLength = k;
    } else if (needed <= k) {
      *outLength = k;
      std::memset(output, 0, k);
      size_t written = 0;
      if (mp_to_ubin(x, output + (k - needed), needed, &written) == MP_OKAY) result = 0;
    }
  }
  FreeBigInt(x);
  return result;
}

EFI_STATUS ReadFirmwareVolumeFile(const EFI_GUID& file, PoolBuffer& contents) {
  const PoolArray<EFI_HANDLE> volumes = HandlesWith<EFI_FIRMWARE_VOLUME2_PROTOCOL>();
  if (volumes.empty()) return EFI_NOT_FOUND;
  for (EFI_HANDLE handle : volumes) {
    auto* volume = ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(handle);
    if (!volume) return EFI_LOAD_ERROR;
    void* buffer = nullptr;
    UINTN size = 0;
    EFI_FV_FILETYPE type = 0;
    EFI_FV_FILE_ATTRIBUTES attributes = 0;
    UINT32 authentication = 0;
    if (EFI_ERROR(volume->ReadFile(volume, &file, &buffer, &size, &type, &attributes, &authentication)))
      continue;
    contents = PoolBuffer::Adopt(static_cast<UINT8*>(buffer), size);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS ReadUpdateSignaturePolicy(PoolBuffer& policy) {
  return ReadFirmwareVolumeFile(UPDATE_SIGNATURE_POLICY, policy);
}

BOOLEAN VerifyUpdateSignature(const UINT8* data, UINT64 dataSize, const UINT8* signature,
                              UINT64 signatureSize) {
  if (!CryptoHeapPointer) {
    void* heap = nullptr;
    if (EFI_ERROR(ProgramBootServices->AllocatePool(EfiRuntimeServicesData, CRYPTO_HEAP_SIZE, &heap)))
      return false;
    CryptoHeapPointer = static_cast<UINT8*>(heap);
  }
  InitCryptoHeap();
  FollowRuntimeOnce();
  ResetCryptoHeap();
  const bool valid = CheckSignature(data, dataSize, signature, signatureSize);
  ResetCryptoHeap();
  return valid;
}
