// What the POST handlers call in the platform's setup and services folders, which define these.
#pragma once

#include "uefi/base.h"

// Setup: the POST boot-device menu. Filter 0 lists every boot source, 6 the network devices. Sets
// BootNowChoice; EFI_ABORTED when it was left with Esc.
EFI_STATUS ShowBootDeviceMenu(UINT16 filter);

// Services.
BOOLEAN TestFeatureBits(UINT64 mask);
EFI_STATUS ProcessSecureBootRequests();
EFI_STATUS LaunchDiagnostics();
UINT8 EcEnableBurst();
void EcSendCommand(UINT8 command);
void EcSendData(UINT8 data);

extern UINT8 DiagnosticsRunning;          // the POST hot keys do nothing meanwhile
extern BOOLEAN RecoveryFound;    // a recovery environment is known

// The feature bits that the POST handlers test.
inline constexpr UINT64 FEATURE_LOGO_FIRST = 0x10000;
inline constexpr UINT64 FEATURE_LOGO_SECOND = 0x20000;
inline constexpr UINT64 FEATURE_RECOVERY_TARGETS = FEATURE_LOGO_FIRST | FEATURE_LOGO_SECOND;
inline constexpr UINT64 FEATURE_NO_RECOVERY_SCAN = 0x4000000;

// System Recovery is offered only where a recovery environment may be looked for.
inline bool IsSystemRecoveryAvailable() {
  return !TestFeatureBits(FEATURE_NO_RECOVERY_SCAN) && TestFeatureBits(FEATURE_RECOVERY_TARGETS);
}
