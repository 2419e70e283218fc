// How typed passwords are encoded before they are compared with the stored ones. A board maker may
// choose another multiplier; passwords stored with the old one no longer match.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t PASSWORD_ENCODING_MULTIPLIER = 0x4D3B;
