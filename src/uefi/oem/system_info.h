// "SystemInfo": the processor and memory figures that the platform gathers at console start.
#pragma once

#include "uefi/base.h"

inline constexpr EFI_GUID SYSTEM_INFO_GUID = "E6216B00-4BD2-11E0-B8AF-0800200C9A66"_guid;

// One memory channel's first two slots. A slot of 0xFF is not there.
struct [[gnu::packed]] SYSTEM_INFO_CHANNEL {
  UINT8 FirstSlot;
  UINT16 FirstSizeMb;
  UINT8 SecondSlot;
  UINT16 SecondSizeMb;
};
static_assert(sizeof(SYSTEM_INFO_CHANNEL) == 6);

inline constexpr UINT8 NO_MEMORY_SLOT = 0xFF;

struct [[gnu::packed]] SYSTEM_INFO_RECORD {
  UINT8 Reserved[8];
  UINT16 Level1CacheKb;
  UINT16 ThreadCount;
  UINT16 Level2CacheKb;
  UINT16 CoreCount;
  UINT16 Level3CacheKb;
  UINT16 ThreadCountCopy;
  UINT64 MemorySizeMb;
  UINT8 MemoryType;  // SMBIOS memory-type code
  UINT16 MemorySpeedMhz;
  UINT8 DualChannel;
  SYSTEM_INFO_CHANNEL ChannelA;
  SYSTEM_INFO_CHANNEL ChannelB;
};
static_assert(sizeof(SYSTEM_INFO_RECORD) == 44);
static_assert(offsetof(SYSTEM_INFO_RECORD, MemorySizeMb) == 20);
static_assert(offsetof(SYSTEM_INFO_RECORD, ChannelB) == 38);
