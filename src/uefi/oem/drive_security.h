// ATA security of one drive, as the platform's storage drivers publish it.
#pragma once

#include "uefi/base.h"

// Status bits of GetStatus.
inline constexpr UINT16 DRIVE_SECURITY_SUPPORTED = 0x01;
inline constexpr UINT16 DRIVE_SECURITY_ENABLED = 0x02;
inline constexpr UINT16 DRIVE_SECURITY_LOCKED = 0x04;
inline constexpr UINT16 DRIVE_SECURITY_FROZEN = 0x08;
inline constexpr UINT16 DRIVE_SECURITY_COUNT_EXPIRED = 0x10;

// Bits of GetExtendedStatus.
inline constexpr UINT32 DRIVE_SECURITY_SATA_MODE = 1U << 16;
inline constexpr UINT32 DRIVE_SECURITY_MASTER_SET = 1U << 17;

// The identifier selects the password, as in ATA.
enum DRIVE_PASSWORD_IDENTIFIER : UINT8 { DRIVE_USER_PASSWORD = 0, DRIVE_MASTER_PASSWORD = 1 };

// Passwords travel as 33 ASCII bytes, the last one zero.
inline constexpr UINTN DRIVE_PASSWORD_BYTES = 33;

struct DRIVE_SECURITY_PROTOCOL {
  static constexpr EFI_GUID Guid = "F4F63529-281E-4040-A313-C1D6766384BE"_guid;

  EFI_STATUS (*GetStatus)(DRIVE_SECURITY_PROTOCOL* self, UINT16* flags);
  EFI_STATUS(*SetPassword)
  (DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password, UINTN reserved);
  EFI_STATUS (*Unlock)(DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password);
  EFI_STATUS (*DisablePassword)(DRIVE_SECURITY_PROTOCOL* self, UINT8 identifier, const CHAR8* password);
  // Freezes the drive for the operating system.
  EFI_STATUS (*FinishBeforeBoot)(DRIVE_SECURITY_PROTOCOL* self);
  void* Reserved;
  EFI_STATUS (*GetExtendedStatus)(DRIVE_SECURITY_PROTOCOL* self, UINT32* flags);
  // The drive's model, ASCII, from its identify data; not terminated when it fills the field.
  CHAR8 ModelName[40];
};

// Installed by the platform when its drives are ready to be asked for passwords.
struct DRIVE_SECURITY_READY_PROTOCOL {
  static constexpr EFI_GUID Guid = "AD77AE29-4C20-4FDD-8504-8176619B676A"_guid;
};
