// The platform's request to skip some POST extras. Only the byte at offset 16 has a meaning here.
#pragma once

#include "uefi/base.h"

struct POST_SKIP_FLAG_PROTOCOL {
  static constexpr EFI_GUID Guid = "B2A07BE9-C754-4C36-9302-7CC78AA0D875"_guid;
  UINT8 Reserved[16];
  UINT8 SkipExtras;
};
static_assert(sizeof(POST_SKIP_FLAG_PROTOCOL) == 17);
