// The check that an update application, or an image to be flashed, carries the platform's RSA signature
// over its SHA-1 digest.
#pragma once

#include <array>

#include "support/pool.h"

inline constexpr EFI_GUID UPDATE_SIGNATURE_POLICY = "D29E7C99-764E-4BC8-8DC7-5B066CD2816A"_guid;
inline constexpr EFI_GUID UPDATE_PUBLIC_KEY_FILE = "E6264F52-63FC-488A-B93D-98EBFFC089B3"_guid;
inline constexpr UINTN UPDATE_SIGNATURE_POLICY_SIZE = 64;
inline constexpr UINTN UPDATE_POLICY_FLAGS = 12;
inline constexpr UINT8 UPDATE_POLICY_CHECK_FLASH_IMAGE = 0x08;
inline constexpr UINTN UPDATE_KEY_MAX_BYTES = 256;

inline constexpr UINTN SHA1_DIGEST_SIZE = 20;
using SHA1_DIGEST = std::array<UINT8, SHA1_DIGEST_SIZE>;

BOOLEAN VerifyUpdateSignature(const UINT8* data, UINT64 dataSize, const UINT8* signature,
                              UINT64 signatureSize);

// The raw contents of the first file of that name in any firmware volume.
EFI_STATUS ReadFirmwareVolumeFile(const EFI_GUID& file, PoolBuffer& contents);
EFI_STATUS ReadUpdateSignaturePolicy(PoolBuffer& policy);

SHA1_DIGEST Sha1HashBuffers(ByteView data);

struct RSA_PUBLIC_KEY;
RSA_PUBLIC_KEY* CreateRsaPublicKey(const UINT8* modulus, UINT64 length, const UINT8* exponent);
// 0 on success, -1 on failure.
INTN RsaPublicOperation(const UINT8* input, UINT64 length, UINT8* output, UINT64* outLength,
                        RSA_PUBLIC_KEY* key);
void FreeRsaKey(RSA_PUBLIC_KEY* key);
