// The identity that the driver's ACPI tables carry.
#pragma once

#include "uefi/base.h"

inline constexpr CHAR8 BGRT_OEM_ID[6] = {'F', 'O', 'Y', 'E', 'R', ' '};
inline constexpr CHAR8 BGRT_OEM_TABLE_ID[8] = {'F', 'O', 'Y', 'E', 'R', 'L', 'O', 'G'};
