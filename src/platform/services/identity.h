// The unit's identity: the feature bytes and localisation code entered at the factory, the compact record
// that answers feature questions, and the standard defaults that follow from them.
#pragma once

#include <span>

#include "support/variable.h"

inline constexpr EFI_GUID BVSYSID_GUID = "72CB10A8-B2E3-407F-98FA-1B25C58AF28B"_guid;
inline constexpr VARIABLE_ID SYSTEM_ID_FEATURES_VARIABLE{u"BVSYSID", BVSYSID_GUID};
inline constexpr VARIABLE_ID MANUFACTURING_MODE_VARIABLE{u"ManufacturingMode", EFI_GLOBAL_VARIABLE};
inline constexpr VARIABLE_ID STD_DEFAULTS_VARIABLE{u"StdDefaults",
                                                   "4599D26F-1A11-49B8-B91F-858745CFF824"_guid};
inline constexpr EFI_GUID SECURE_BOOT_SETUP_GUID = "7B59104A-C00D-4158-87FF-F04D6396A915"_guid;
inline constexpr VARIABLE_ID SECURE_BOOT_SETUP_VARIABLE{u"SecureBootSetup", SECURE_BOOT_SETUP_GUID};

struct [[gnu::packed]] SYSTEM_ID_FEATURES {
  UINT64 FeatureBits;  // one bit per feature code; FEATURE_UNKNOWN_CODE for a code not in the table
  CHAR8 LocalisationCode[4];
};
static_assert(sizeof(SYSTEM_ID_FEATURES) == 12);

inline constexpr UINT64 FEATURE_DEFAULT_UNIT = 0x4000;  // assumed when "BVSYSID" is missing
inline constexpr UINT64 FEATURE_SECURE_BOOT = 0x8400000000;
inline constexpr UINT64 FEATURE_MANUFACTURING_SECURE = 0x1000000000;
inline constexpr UINT64 FEATURE_UNKNOWN_CODE = UINT64{1} << 63;

struct [[gnu::packed]] FEATURE_CODE_ROW {
  CHAR8 Code[2];
  CHAR8 Nul;
  UINT64 Bit;
};
static_assert(sizeof(FEATURE_CODE_ROW) == 11);

struct [[gnu::packed]] LOCALISATION_ROW {
  CHAR8 Code[4];
  CHAR8 LanguageTag[7];
  UINT16 LanguageIndex;
};
static_assert(sizeof(LOCALISATION_ROW) == 13);

// "SystemIds", as the System IDs page edits it. Texts are CHAR16 at byte offsets.
inline constexpr UINTN SYSTEM_IDS_RECORD_SIZE = 1042;
inline constexpr UINTN FEATURE_LINE_COUNT = 5;
inline constexpr UINTN FEATURE_LINE_CHARACTERS = 41;
struct [[gnu::packed]] SYSTEM_IDS_RECORD {
  UINT8 Fields[628];
  CHAR16 FeatureLines[FEATURE_LINE_COUNT][FEATURE_LINE_CHARACTERS];
  UINT8 Rest[1039 - 628 - FEATURE_LINE_COUNT * FEATURE_LINE_CHARACTERS * 2];
  UINT16 Flags;
  UINT8 EntryFlags;
};
static_assert(sizeof(SYSTEM_IDS_RECORD) == SYSTEM_IDS_RECORD_SIZE);
static_assert(offsetof(SYSTEM_IDS_RECORD, Flags) == 1039);

// One record of a StdDefaults image, found by ParseStdDefaultsImage.
struct STD_DEFAULTS_ENTRY {
  AsciiView Name;
  std::span<UINT8> Data;  // empty ends the index
  UINT8 GuidIndex;
  const EFI_GUID* Guid;  // null when the image has no such GUID entry
};

inline constexpr UINTN STD_DEFAULTS_INDEX_SIZE = 50;  // 49 records and the end

BOOLEAN TestFeatureBits(UINT64 mask);
UINT64 GetFeatureBits();
UINT8 ReadManufacturingMode();

// Copies the tag's characters, without a terminator, into the room given; returns how many it copied.
UINTN GetLocalisationLanguage(std::span<CHAR8> tag);
const LOCALISATION_ROW& GetLocalisationRow();

BOOLEAN ParseSystemIdString(const CHAR8* text, UINTN size, UINT8 mode);
inline constexpr UINT8 PARSE_FEATURE_CODES = 1;
inline constexpr UINT8 PARSE_LOCALISATION_CODE = 2;

UINT8 UpdateFeatureCrc8(UINT8 crc, UINT8 byte);
void ComputeFeatureCheckChars(const CHAR8* codes, CHAR8 out[3]);

BOOLEAN ValidateFeatureByteLines(SYSTEM_IDS_RECORD* record);
BOOLEAN ValidateUuidText(CHAR16* text);

EFI_STATUS SaveSystemIds();

void ApplyFeatureBitsToSetup(UINT8* setup, UINT64 ignored, UINT64 featureBits);
void ApplyNonManufacturingDefaults(UINT8* setup);
void PatchStdDefaults();
void ParseStdDefaultsImage(UINT8* image, UINT64 size);

// The feature text that ValidateFeatureByteLines gathers and SaveSystemIds parses.
inline constexpr UINTN FEATURE_TEXT_SIZE = 202;
extern constinit CHAR8 FeatureText[FEATURE_TEXT_SIZE];
