// The disk-error screens and the hand-over to the platform's diagnostics application.
#pragma once

#include "platform/services/files.h"
#include "uefi/base.h"

inline constexpr EFI_GUID DIAGS_INFO_GUID = "707C9176-A4C1-4E27-851D-1C37B7CA73C8"_guid;

enum DIAGS_STATUS : UINT8 {
  DIAGS_REQUESTED_OR_PASSED = 1,
  DIAGS_FAILED = 2,
  DIAGS_UNDER_WAY = 3,
};

// "DiagsInfo", which the diagnostics application reads and updates.
struct DIAGS_INFO {
  UINT8 TestIndex;  // 0 to 10
  UINT8 Status;     // DIAGS_STATUS
};
static_assert(sizeof(DIAGS_INFO) == 2);

// The request code of the disk-error and no-boot-device screens: the default test.
inline constexpr UINT8 DIAGS_REQUEST_FROM_SCREEN = 11;

// What the launchers return when no application ran.
inline constexpr EFI_STATUS DIAGS_NOTHING_RAN = static_cast<EFI_STATUS>(4);

// Hook handlers of the boot-manager start; RunRequestedDiagnostics also runs from the boot manager.
EFI_STATUS PublishDiagnosticsServices();
void RunRequestedDiagnostics();
EFI_STATUS ShowHardDiskErrorScreen();
EFI_STATUS ShowSmartErrorScreen();
// Hook handler of the setup-password check.
EFI_STATUS PublishSmartDeviceCount();

// EFI_NOT_FOUND when no diagnostics application could be started; the outcome is in "DiagsInfo".
EFI_STATUS LaunchDiagnostics();
EFI_STATUS RunDiagnosticsFromDisks(const CHAR16* options);
EFI_STATUS RunDiagnosticsFromFirmwareVolume();

bool DevicePathHasNode(EFI_HANDLE handle, UINT8 type, UINT8 subType);

// The interfaces that the diagnostics application calls, without an interface pointer.
EFI_STATUS ReadDimmSpd(UINT32 slot, UINT8* buffer);
BOOLEAN FindDimmByAddress(UINT64 physicalAddress, UINT64* dimmNumber);

// A pool copy of an SMBIOS structure, through the platform's SMBIOS access; tests false when there is none.
PoolBuffer GetSmbiosStructure(UINT8 type, UINT8 instance);
