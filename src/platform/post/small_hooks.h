// Small POST handlers: the F11 marker, the option-ROM display policy, legacy options when legacy
// support is off, and the reset that the recovery key chord asks for.
#pragma once

#include "support/hardware.h"
#include "uefi/services.h"

// Set while an option ROM may own the display: keys stay in the console and the logo stays.
extern constinit UINT8 OptionRomDisplayFlag;
extern constinit UINT8 LegacyOptionsDisabled;

inline constexpr CMOS_REGISTER CMOS_RECOVERY_KEY_MARKER{CMOS_LOWER_BANK, 0x77};  // F11 was taken
inline constexpr CMOS_REGISTER CMOS_RECOVERY_REQUEST{CMOS_LOWER_BANK, 0x70};
inline constexpr CMOS_REGISTER CMOS_RESET_METHOD{CMOS_LOWER_BANK, 0x50};

// The boot mode of the phase hand-off; full configuration when the hand-off list is missing.
EFI_BOOT_MODE GetBootMode();

void RequestRecoveryReset();
EFI_STATUS ClearStartupKeyCmos();
EFI_STATUS RegisterOptionRomDisplayPolicy();
void OnOptionRomPolicy(EFI_EVENT event, void* context);
EFI_STATUS DisableLegacyBootOptions();
EFI_STATUS ClearLegacyBootFlag();
