// What the POST handlers call in the platform's setup and services folders. Each is weak, so that a port
// without one of them gets what a missing service gives: nothing happens.
#pragma once

#include "platform/services/platform_channels.h"

// Setup: the POST boot-device menu. Filter 0 lists every boot source, 6 the network devices. Sets
// BootNowChoice; EFI_ABORTED when it was left with Esc.
[[gnu::weak]] EFI_STATUS ShowBootDeviceMenu(UINT16 filter);

// Services.
[[gnu::weak]] BOOLEAN TestFeatureBits(UINT64 mask);
[[gnu::weak]] EFI_STATUS ProcessSecureBootRequests();
[[gnu::weak]] EFI_STATUS LaunchDiagnostics();
[[gnu::weak]] UINT8 EcEnableBurst();
[[gnu::weak]] void EcSendCommand(UINT8 command);
[[gnu::weak]] void EcSendData(UINT8 data);

// Flags of the platform layer that POST keeps and the services also set.
extern constinit UINT8 DiagnosticsRunning;  // a diagnostics run is under way: the POST hot keys rest
extern constinit BOOLEAN RecoveryFound;     // the recovery scan found a recovery environment

inline bool HasFeature(UINT64 mask) { return TestFeatureBits && TestFeatureBits(mask) != 0; }

// The feature bits that the POST handlers test.
inline constexpr UINT64 FEATURE_LOGO_FIRST = 0x10000;
inline constexpr UINT64 FEATURE_LOGO_SECOND = 0x20000;
inline constexpr UINT64 FEATURE_RECOVERY_TARGETS = FEATURE_LOGO_FIRST | FEATURE_LOGO_SECOND;
inline constexpr UINT64 FEATURE_NO_RECOVERY_SCAN = 0x4000000;

// System Recovery is offered only where a recovery environment may be looked for.
inline bool IsSystemRecoveryAvailable() {
  return !HasFeature(FEATURE_NO_RECOVERY_SCAN) && HasFeature(FEATURE_RECOVERY_TARGETS);
}
