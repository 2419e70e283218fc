// The firmware's revision and build date, as the POST screen and System Information show them.
#pragma once

#include <cstdint>

inline constexpr std::uint8_t FIRMWARE_REVISION_MAJOR = 37;
inline constexpr std::uint8_t FIRMWARE_REVISION_MINOR = 2;
inline constexpr const char16_t* FIRMWARE_BUILD_DATE = u"04/25/2014";
