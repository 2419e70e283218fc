// The platform's own way to boot, used when it asked for the boot to be handed to it.
#pragma once

#include "uefi/base.h"

struct BOOT_HANDOFF_PROTOCOL {
  static constexpr EFI_GUID Guid = "3496A19A-2E99-41BA-833E-0FDE2EBF2A55"_guid;
  EFI_STATUS (*Boot)();
};
