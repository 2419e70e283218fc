// Drive passwords: drives locked with an ATA security password are unlocked at POST; before any boot
// the drives are frozen and the remembered passwords wiped.
#pragma once

#include "support/text.h"
#include "uefi/oem/drive_security.h"

// Given, with no interface, on the handle whose readiness started the prompts.
inline constexpr EFI_GUID DRIVE_SECURITY_HANDLED_SIGNAL = "1FD29BE6-70D0-42A4-A6E7-E5D10E6AC376"_guid;

struct DRIVE_SECURITY_DEVICE {
  DRIVE_SECURITY_PROTOCOL* Interface;
  EFI_HANDLE Handle;
  EFI_STRING_ID NameId;
  EFI_STRING_ID PromptTitleId;
  bool LockedAtPost;
  bool UnlockedWithMaster;
  bool PromptShown;
  CHAR8 Password[DRIVE_PASSWORD_BYTES];  // the one that unlocked the drive; zero until then
};

// For the setup pages: one u16 flag each.
struct DRIVE_SECURITY_STATUS {
  UINT16 Reserved;
  UINT16 Supported;
  UINT16 Enabled;
  UINT16 Locked;
  UINT16 Frozen;
  UINT16 MasterSet;
  UINT16 SataMode;
  UINT16 PromptNeeded;
};
static_assert(sizeof(DRIVE_SECURITY_STATUS) == 16);

extern constinit UINTN SelectedDriveIndex;

bool RegisterDriveSecurityNotify();
UINT16 BuildDriveSecurityList();
void PromptDrivePasswords();
void PromptDrivePassword(EFI_STRING_ID promptToken, DRIVE_SECURITY_DEVICE& drive);
EFI_STATUS UnlockDrive(StringView password, DRIVE_SECURITY_DEVICE& drive, bool user);
bool SetDrivePassword(UINT32 driveIndex, StringView password, bool user);
void GetDriveSecurityStatus(DRIVE_SECURITY_STATUS& status, UINTN driveIndex);
DRIVE_SECURITY_DEVICE* GetDriveSecurityDevice(UINTN index);
void ReleaseDriveSecurity();
