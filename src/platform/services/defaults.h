// What the platform does when setup loads the defaults: it fits them to the unit and commits them at once.
#pragma once

#include "support/variable.h"
#include "uefi/oem/setup_variable.h"

inline constexpr VARIABLE_ID POWER_ON_TIME_VARIABLE{u"PowerOnTime", SETUP_GUID};

EFI_STATUS KeepSetupBytesOnDefaults();
EFI_STATUS ApplyProductDefaults();
EFI_STATUS InitCmosFlagsOnDefaults();
EFI_STATUS LoadPlatformDefaults();
// 1 when the current page is inconsistent; nothing is written then.
EFI_STATUS CommitDefaultsToNvram();
void ReleaseVariableSnapshot();
