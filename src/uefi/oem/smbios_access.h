// Copies of the machine's SMBIOS structures.
#pragma once

#include "uefi/base.h"

struct SMBIOS_ACCESS_PROTOCOL {
  static constexpr EFI_GUID Guid = "5E90A50D-6955-4A49-9032-DA3812F8E8E5"_guid;

  void* Reserved[8];
  // A pool copy of the instance-th (from 1) structure of the type, strings included; the caller frees it.
  EFI_STATUS (*GetStructure)(UINT8 type, UINT8 instance, void** copy, UINT64* size);
};
