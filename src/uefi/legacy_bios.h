// The Legacy BIOS protocol of a compatibility support module, and its BBS table.
#pragma once

#include "uefi/device_path.h"

inline constexpr UINT16 BBS_DO_NOT_BOOT_FROM = 0xFFFC;
inline constexpr UINT16 BBS_LOWEST_PRIORITY = 0xFFFD;
inline constexpr UINT16 BBS_UNPRIORITIZED_ENTRY = 0xFFFE;
inline constexpr UINT16 BBS_IGNORE_ENTRY = 0xFFFF;

struct [[gnu::packed]] BBS_TABLE {
  UINT16 BootPriority;
  UINT32 Bus;
  UINT32 Device;
  UINT32 Function;
  UINT8 Class;
  UINT8 SubClass;
  UINT16 MfgStringOffset;
  UINT16 MfgStringSegment;
  UINT16 DeviceType;
  UINT16 StatusFlags;
  UINT16 BootHandlerOffset;
  UINT16 BootHandlerSegment;
  UINT16 DescStringOffset;  // a real-mode pointer to an ASCII description
  UINT16 DescStringSegment;
  UINT32 InitPerReserved;
  UINT32 AdditionalIrq13Handler;
  UINT32 AdditionalIrq18Handler;
  UINT32 AdditionalIrq19Handler;
  UINT32 AdditionalIrq40Handler;
  UINT8 AssignedDriveNumber;
  UINT32 AdditionalIrq41Handler;
  UINT32 AdditionalIrq46Handler;
  UINT32 IBV1;  // with IBV2: the device's EFI handle
  UINT32 IBV2;

  constexpr EFI_PHYSICAL_ADDRESS DescriptionAddress() const {
    return EFI_PHYSICAL_ADDRESS{DescStringSegment} * 16 + DescStringOffset;
  }
  EFI_HANDLE DeviceHandle() const {
    return reinterpret_cast<EFI_HANDLE>(static_cast<UINTN>(UINT64{IBV2} << 32 | IBV1));
  }
};
static_assert(sizeof(BBS_TABLE) == 69);

struct HDD_INFO;

struct EFI_LEGACY_BIOS_PROTOCOL {
  static constexpr EFI_GUID Guid = "DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D"_guid;

  void* Int86;
  void* FarCall86;
  void* CheckPciRom;
  void* InstallPciRom;
  EFI_STATUS(*LegacyBoot)
  (EFI_LEGACY_BIOS_PROTOCOL* self, const BBS_BBS_DEVICE_PATH* bootOption, UINT32 loadOptionsSize,
   void* loadOptions);
  void* UpdateKeyboardLedStatus;
  EFI_STATUS(*GetBbsInfo)
  (EFI_LEGACY_BIOS_PROTOCOL* self, UINT16* hddCount, HDD_INFO** hddInfo, UINT16* bbsCount,
   BBS_TABLE** bbsTable);
  void* ShadowAllLegacyOproms;
  void* PrepareToBootEfi;
  void* GetLegacyRegion;
  void* CopyLegacyRegion;
  void* BootUnconventionalDevice;
};
