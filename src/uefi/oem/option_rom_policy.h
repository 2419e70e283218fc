// The platform's word on one PCI device's option ROM.
#pragma once

#include "uefi/base.h"

struct EFI_PCI_IO_PROTOCOL;

struct OPTION_ROM_POLICY_PROTOCOL {
  static constexpr EFI_GUID Guid = "F2A128FF-257B-456E-9DE8-63E7C7DCDFAC"_guid;

  EFI_PCI_IO_PROTOCOL* PciIo;
  UINT8 Reserved[8];
  UINT8 Allow;  // 0: the option ROM does not run
};
static_assert(sizeof(OPTION_ROM_POLICY_PROTOCOL) == 24);
