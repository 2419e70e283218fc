// The platform's description of the processor.
#pragma once

#include <cstddef>

#include "uefi/base.h"

// One cache; a descriptor whose Valid byte is 0 ends the list.
struct CPU_CACHE_DESCRIPTOR {
  UINT8 Valid;
  UINT8 Level;
  UINT8 Reserved[2];
  UINT16 SizeKb;
  UINT8 Reserved6[2];
};
static_assert(sizeof(CPU_CACHE_DESCRIPTOR) == 8);

struct CPU_INFO {
  UINT8 Reserved[16];
  const CHAR8* BrandString;  // terminated ASCII
  UINT8 Reserved24;
  UINT8 ThreadCount;
  UINT8 Reserved26[6];
  UINT32 SpeedMhz;
  UINT8 Reserved36[12];
  const CPU_CACHE_DESCRIPTOR* Caches;
};
static_assert(offsetof(CPU_INFO, BrandString) == 16);
static_assert(offsetof(CPU_INFO, ThreadCount) == 25);
static_assert(offsetof(CPU_INFO, SpeedMhz) == 32);
static_assert(offsetof(CPU_INFO, Caches) == 48);

struct CPU_INFO_PROTOCOL {
  static constexpr EFI_GUID Guid = "F109F361-370C-4D9C-B1AB-7CA2D4C8B3FF"_guid;

  // The description of one processor; it stays the protocol's.
  EFI_STATUS (*GetInfo)(CPU_INFO_PROTOCOL* self, UINTN processor, CPU_INFO** info);
};
