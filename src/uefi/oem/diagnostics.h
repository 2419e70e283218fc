// What the platform's diagnostics application finds installed, and the SMBus it reads DIMMs through.
#pragma once

#include "uefi/base.h"

struct SPD_READ_PROTOCOL {
  static constexpr EFI_GUID Guid = "69FED034-9112-45F4-9D9E-86A094E9F8B6"_guid;
  EFI_STATUS (*ReadDimmSpd)(UINT32 slot, UINT8* buffer);  // 256 bytes
};

struct DIAGS_NULL_PROTOCOL_A {
  static constexpr EFI_GUID Guid = "C1B7A890-666D-4DBC-A107-19015C7E0211"_guid;
  EFI_STATUS (*Operation[2])();
};

struct DIAGS_NULL_PROTOCOL_B {
  static constexpr EFI_GUID Guid = "7A53DF50-AF2F-4A03-A29C-A1C742937B23"_guid;
  EFI_STATUS (*Operation[3])();
};

struct DIAGS_NULL_PROTOCOL_C {
  static constexpr EFI_GUID Guid = "6B2A822D-77F7-4460-93AA-C4FD0523F113"_guid;
  EFI_STATUS (*Operation[1])();
};

struct DIMM_LOCATE_PROTOCOL {
  static constexpr EFI_GUID Guid = "9C2110CC-3FFF-4B2F-8B82-F9FF67404AB2"_guid;
  BOOLEAN (*FindDimmByAddress)(UINT64 physicalAddress, UINT64* dimmNumber);
};

// Only counted: each SMART-capable disk carries one.
struct SMART_DEVICE_PROTOCOL {
  static constexpr EFI_GUID Guid = "FFBD9AD2-F1DB-4F92-A649-EB9EEDEA86B5"_guid;
};

enum EFI_SMBUS_OPERATION : UINT32 {
  EfiSmbusQuickRead,
  EfiSmbusQuickWrite,
  EfiSmbusReceiveByte,
  EfiSmbusSendByte,
  EfiSmbusReadByte,
  EfiSmbusWriteByte,
};

struct EFI_SMBUS_DEVICE_ADDRESS {
  UINTN SmbusDeviceAddress;  // the 7-bit address in bits 0 to 6
};

struct EFI_SMBUS_HC_PROTOCOL {
  static constexpr EFI_GUID Guid = "E49D33ED-513D-4634-B698-6F55AA751C1B"_guid;
  EFI_STATUS(*Execute)
  (const EFI_SMBUS_HC_PROTOCOL* self, EFI_SMBUS_DEVICE_ADDRESS address, UINTN command,
   EFI_SMBUS_OPERATION operation, BOOLEAN pecCheck, UINTN* length, void* buffer);
  void* ArpDevice;
  void* GetArpMap;
  void* Notify;
};
