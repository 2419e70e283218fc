// The hooks through which the platform's flash application rewrites the flash part: the new image and its
// signature, each 4 KB block before it is written, and the result.
#pragma once

#include "support/text.h"
#include "support/variable.h"

// The family of the firmware images this board takes; the update image names and the version start with it.
inline constexpr AsciiView FIRMWARE_FAMILY_NAME = "KMF";

inline constexpr UINT64 FLASH_PART_SIZE = 0x800000;
inline constexpr UINT32 FLASH_BLOCK_SIZE = 0x1000;
inline constexpr UINT64 FLASH_BASE = 0x100000000 - FLASH_PART_SIZE;
inline constexpr UINT64 BIOS_REGION_START = 0x300000;
inline constexpr UINT64 BIOS_REGION_SIZE = 0x500000;
inline constexpr UINT64 NVRAM_AREA_START = 0x320000;
inline constexpr UINT64 NVRAM_AREA_SIZE = 0x20000;
inline constexpr UINT64 NVRAM_SECOND_AREA_START = 0x340000;
inline constexpr UINT64 UNTOUCHED_RANGE_START = 0x360000;
inline constexpr UINT64 UNTOUCHED_RANGE_END = 0x370000;
inline constexpr UINT64 BOOT_BLOCK_START = 0x7C6000;
inline constexpr UINT64 UPDATE_MODE_CRISIS = 4;

struct FLASH_REGION {
  UINT32 FlashOffset;
  UINT32 BlockCount;
};

struct FLASH_LAYOUT {
  CHAR8 FamilyName[8];
  UINT32 BlockSize;
  UINT16 BlockCount;
  UINT8 Reserved;
  UINT8 RegionCount;
  FLASH_REGION Regions[10];
};
static_assert(sizeof(FLASH_LAYOUT) == 96);

// What the flash application says of a block; only these fields are read.
struct FLASH_BLOCK {
  UINT16 Size;
  UINT8 Reserved[6];
  UINT64 FlashOffset;
};

struct FLASH_SMI_BLOCK {
  UINT64 BufferAddress;
  UINT32 Offset;
  UINT32 Size;
};
static_assert(sizeof(FLASH_SMI_BLOCK) == 16);

enum BOOT_BLOCK_SYNC_STATE : UINT8 {
  BOOT_BLOCK_NEEDS_SYNC = 1,
  BOOT_BLOCK_IN_ORDER = 2,
  BOOT_BLOCK_FLASH_UNDER_WAY = 3,
};

struct FLASH_UPDATE_HOOK_PROTOCOL {
  static constexpr EFI_GUID Guid = "30DEEB5B-6037-4080-8B1F-A29F690F5D7D"_guid;
  EFI_STATUS (*GetHookVersion)(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8* major, UINT8* minor);
  EFI_STATUS (*SetUpdateMode)(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT64* mode);
  EFI_STATUS (*GetFlashLayout)(FLASH_UPDATE_HOOK_PROTOCOL* self, FLASH_LAYOUT* layout);
  EFI_STATUS (*GetFlashBase)(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT64 unused, UINT64* base);
  EFI_STATUS (*OnFlashBlock)(FLASH_UPDATE_HOOK_PROTOCOL* self, FLASH_LAYOUT* layout, FLASH_BLOCK* block);
  EFI_STATUS(*BeginUpdate)
  (FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8* image, UINT64 imageSize, UINT8* signature, UINT64 signatureSize);
  EFI_STATUS (*EndUpdate)(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8 result);
  EFI_STATUS (*Reserved)(FLASH_UPDATE_HOOK_PROTOCOL* self);
};

extern constinit FLASH_UPDATE_HOOK_PROTOCOL FlashUpdateHooks;

// "BvBbSyncUp" as the boot found it, 0 when missing.
extern constinit UINT8 BootBlockSyncState;
inline constexpr EFI_GUID BOOT_BLOCK_SYNC_GUID = "CA267B48-EBA4-43A8-8A87-B30B4B6F7040"_guid;
inline constexpr VARIABLE_ID BOOT_BLOCK_SYNC_VARIABLE{u"BvBbSyncUp", BOOT_BLOCK_SYNC_GUID};

// Set when an update in crisis mode has succeeded, so that the next start tells of the recovery.
inline constexpr VARIABLE_ID CRISIS_MODE_VARIABLE{u"BVCrisisMode", EFI_GLOBAL_VARIABLE};
inline constexpr UINT32 CRISIS_MODE_DONE = 0x55;

// Raises a flash SMI with the parameter block's address split over EBX and ECX.
void FlashSmiTrampoline(UINT8 code, UINT32 rbxLow, UINT32 rcxHigh);

EFI_STATUS GetHookVersion(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8* major, UINT8* minor);
EFI_STATUS SetUpdateMode(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT64* mode);
EFI_STATUS GetFlashLayout(FLASH_UPDATE_HOOK_PROTOCOL* self, FLASH_LAYOUT* layout);
EFI_STATUS GetFlashBase(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT64 unused, UINT64* base);
EFI_STATUS OnFlashBlock(FLASH_UPDATE_HOOK_PROTOCOL* self, FLASH_LAYOUT* layout, FLASH_BLOCK* block);
EFI_STATUS BeginUpdate(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8* image, UINT64 imageSize, UINT8* signature,
                       UINT64 signatureSize);
EFI_STATUS EndUpdate(FLASH_UPDATE_HOOK_PROTOCOL* self, UINT8 result);
