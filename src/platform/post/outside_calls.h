// What the POST handlers call in the platform's setup and services folders.
#pragma once

#include "platform/post/neighbours.h"
#include "platform/services/diagnostics.h"
#include "platform/services/identity.h"
#include "platform/services/platform_channels.h"
#include "platform/services/secure_boot.h"

// Setup: the POST boot-device menu. Filter 0 lists every boot source, 6 the network devices. Sets
// BootNowChoice; EFI_ABORTED when it was left with Esc.
EFI_STATUS ShowBootDeviceMenu(UINT16 filter);

inline bool HasFeature(UINT64 mask) { return TestFeatureBits(mask) != 0; }

// The feature bits that the POST handlers test.
inline constexpr UINT64 FEATURE_LOGO_FIRST = 0x10000;
inline constexpr UINT64 FEATURE_LOGO_SECOND = 0x20000;
inline constexpr UINT64 FEATURE_RECOVERY_TARGETS = FEATURE_LOGO_FIRST | FEATURE_LOGO_SECOND;
inline constexpr UINT64 FEATURE_NO_RECOVERY_SCAN = 0x4000000;

// System Recovery is offered only where a recovery environment may be looked for.
inline bool IsSystemRecoveryAvailable() {
  return !HasFeature(FEATURE_NO_RECOVERY_SCAN) && HasFeature(FEATURE_RECOVERY_TARGETS);
}
