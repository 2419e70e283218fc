// Values of the platform services that a board maker sets.
#pragma once

#include <cstdint>

#include "uefi/base.h"

// The maker's own PCI vendor identification: its network cards' option ROMs follow the network setting.
inline constexpr std::uint16_t PLATFORM_PCI_VENDOR_ID = 0x1B36;

// Names the key that the platform's image verifier checks the diagnostics application against.
inline constexpr EFI_GUID DIAGNOSTICS_KEY_ID = "3C6E91D4-8A25-4F07-B1D3-5E2A7C09F468"_guid;

// The system board's identifier, four hexadecimal digits, as System Information shows it.
inline constexpr const char16_t* SYSTEM_BOARD_ID = u"2B7E";
