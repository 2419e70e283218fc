// The platform's check of a detached image signature.
#pragma once

#include "uefi/base.h"

inline constexpr UINTN IMAGE_SIGNATURE_SIZE = 256;

struct IMAGE_SIGNATURE_VERIFY_PROTOCOL {
  static constexpr EFI_GUID Guid = "8EA278A7-90B8-455F-BE18-23172EAC6068"_guid;

  void* Reserved;
  // TRUE when the 256-byte signature is the key's over the image.
  BOOLEAN (*Verify)(const UINT8* signature, const UINT8* image, UINT64 imageSize, const EFI_GUID* keyId);
};
