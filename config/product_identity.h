// The product identity that the factory gives each unit: the feature codes of its feature bytes,
// the check characters that close them, and the localisation codes of the Build ID. The factory's
// tools must use the same values.
#pragma once

#include <cstdint>

struct FEATURE_CODE_VALUE {
  char Code[3];
  std::uint8_t Bit;
};

// Every bit from 0 to 40 has a code; bits 16 and 17 have two.
inline constexpr FEATURE_CODE_VALUE FEATURE_CODE_VALUES[] = {
    {"A0", 0},  {"A1", 1},  {"A2", 2},  {"A3", 3},  {"A4", 4},  {"A5", 5},  {"A6", 6},  {"A7", 7},
    {"A8", 8},  {"A9", 9},  {"B0", 10}, {"B1", 11}, {"B2", 12}, {"B3", 13}, {"B4", 14}, {"B5", 15},
    {"B6", 16}, {"B7", 16}, {"B8", 17}, {"B9", 17}, {"C0", 18}, {"C1", 19}, {"C2", 20}, {"C3", 21},
    {"C4", 22}, {"C5", 23}, {"C6", 24}, {"C7", 25}, {"C8", 26}, {"C9", 27}, {"D0", 28}, {"D1", 29},
    {"D2", 30}, {"D3", 31}, {"D4", 32}, {"D5", 33}, {"D6", 34}, {"D7", 35}, {"D8", 36}, {"D9", 37},
    {"E0", 38}, {"E1", 39}, {"E2", 40},
};

struct LOCALISATION_CODE_VALUE {
  char Code[4];
  char LanguageTag[7];
  std::uint16_t LanguageIndex;
};

// A code that none of these names gives en-US.
inline constexpr LOCALISATION_CODE_VALUE LOCALISATION_CODE_VALUES[] = {
    {"USA", "en-US", 0}, {"CAN", "en-US", 0},  {"GBR", "en-US", 0},   {"AUS", "en-US", 0},
    {"IRL", "en-US", 0}, {"ESP", "es-ES", 2},  {"MEX", "es-ES", 2},   {"ARG", "es-ES", 2},
    {"COL", "es-ES", 2}, {"LAS", "es-ES", 2},  {"FRA", "fr-FR", 1},   {"FCA", "fr-FR", 1},
    {"DEU", "de-DE", 3}, {"AUT", "de-DE", 3},  {"DNK", "da-DK", 5},   {"FIN", "fi-FI", 6},
    {"ITA", "it-IT", 4}, {"JPN", "ja-JP", 11}, {"NLD", "nl-NL", 7},   {"NOR", "no-NO", 8},
    {"PRT", "pt-PT", 9}, {"SWE", "sv-SE", 10}, {"CHN", "zh-chs", 12},
};

// The CRC-8 that folds the feature codes, and the 32 characters the check characters come from.
inline constexpr std::uint8_t FEATURE_CHECK_POLYNOMIAL = 0x31;
inline constexpr const char FEATURE_CHECK_ALPHABET[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
