// The platform's POST mode: flags that change how the POST screens behave.
#pragma once

#include "uefi/base.h"

enum POST_MODE_FLAGS : UINT32 {
  POST_MODE_ALTERNATE_PROMPT = 0x8,  // the prompts hand the guard each key, and the POST delay is 0
};

struct POST_MODE_PROTOCOL {
  static constexpr EFI_GUID Guid = "EC69A5FC-83BE-43BB-87F7-4B07E314E7C0"_guid;

  EFI_STATUS (*Prepare)(POST_MODE_PROTOCOL* self);
  EFI_STATUS (*GetFlags)(POST_MODE_PROTOCOL* self, UINT32* flags);
};
