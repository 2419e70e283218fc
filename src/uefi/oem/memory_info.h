// The platform's description of the memory: a data interface. The DIMM records themselves are in the
// "MEMORY DATA" variable.
#pragma once

#include <cstddef>

#include "uefi/base.h"

inline constexpr UINTN MEMORY_INFO_CHANNELS = 4;

struct MEMORY_INFO_PROTOCOL {
  static constexpr EFI_GUID Guid = "0903DD14-2CA0-458A-B5EB-0C0CA30D785C"_guid;

  UINT8 Reserved[13];
  UINT8 ChannelCount;
  UINT8 Reserved14;
  // Onboard-device records of the SMBIOS table whose segment group the diagnostics need cleared.
  UINT8 OnboardDeviceFixups;
  UINT8 Reserved16[88];
  UINT8 DimmCount[MEMORY_INFO_CHANNELS];
};
static_assert(offsetof(MEMORY_INFO_PROTOCOL, ChannelCount) == 13);
static_assert(offsetof(MEMORY_INFO_PROTOCOL, OnboardDeviceFixups) == 15);
static_assert(offsetof(MEMORY_INFO_PROTOCOL, DimmCount) == 104);

// "MEMORY DATA": for each channel a block of MEMORY_DATA_CHANNEL_BYTES, whose DIMM records start at
// MEMORY_DATA_DIMM_OFFSET.
inline constexpr EFI_GUID MEMORY_DATA_GUID = "E380280C-4C35-4AA3-B961-7AE489A2B926"_guid;
inline constexpr UINTN MEMORY_DATA_CHANNEL_BYTES = 190;
inline constexpr UINTN MEMORY_DATA_DIMM_OFFSET = 50;
inline constexpr UINTN MEMORY_DATA_DIMMS_PER_CHANNEL = 2;

struct [[gnu::packed]] MEMORY_DATA_DIMM {
  UINT8 Reserved[4];
  UINT16 SizeMb;
  UINT8 Reserved6;
  UINT8 Type;  // SMBIOS memory type
  UINT16 SpeedMhz;
  UINT8 Reserved10[50];
};
static_assert(sizeof(MEMORY_DATA_DIMM) == 60);
