#include "platform/services/identity.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "browser/variable_cache.h"
#include "config/product_identity.h"
#include "forms/upcalls.h"
#include "platform/setup/custom_pages.h"
#include "platform/setup/look.h"
#include "support/language.h"
#include "support/stored_setup.h"

constinit CHAR8 FeatureText[FEATURE_TEXT_SIZE] = {};

namespace {

constexpr std::array<FEATURE_CODE_ROW, std::size(FEATURE_CODE_VALUES)> FEATURE_CODE_TABLE = [] {
  std::array<FEATURE_CODE_ROW, std::size(FEATURE_CODE_VALUES)> rows{};
  for (UINTN i = 0; i < rows.size(); ++i)
    rows[i] = {{FEATURE_CODE_VALUES[i].Code[0], FEATURE_CODE_VALUES[i].Code[1]},
               0,
               UINT64{1} << FEATURE_CODE_VALUES[i].Bit};
  return rows;
}();
static_assert(FEATURE_CODE_TABLE.size() == 43);

constexpr UINTN LOCALISATION_ROWS = std::size(LOCALISATION_CODE_VALUES) + 1;
constexpr std::array<LOCALISATION_ROW, LOCALISATION_ROWS> LOCALISATION_TABLE = [] {
  std::array<LOCALISATION_ROW, LOCALISATION_ROWS> rows{};
  for (UINTN i = 0; i + 1 < rows.size(); ++i) {
    const LOCALISATION_CODE_VALUE& value = LOCALISATION_CODE_VALUES[i];
    std::copy_n(value.Code, 4, rows[i].Code);
    std::copy_n(value.LanguageTag, 7, rows[i].LanguageTag);
    rows[i].LanguageIndex = value.LanguageIndex;
  }
  rows.back() = {{'\xFF', '\xFF', '\xFF', '\xFF'}, {'e', 'n', '-', 'U', 'S'}, 0};
  return rows;
}();
static_assert(LOCALISATION_TABLE.size() == 24);

constexpr std::array<UINT8, 256> FEATURE_CRC8_TABLE = [] {
  std::array<UINT8, 256> table{};
  for (UINTN value = 0; value < 256; ++value) {
    UINT8 crc = static_cast<UINT8>(value);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<UINT8>(crc & 0x80 ? (crc << 1) ^ FEATURE_CHECK_POLYNOMIAL : crc << 1);
    table[value] = crc;
  }
  return table;
}();

constexpr AsciiView CHECK_ALPHABET = FEATURE_CHECK_ALPHABET;
static_assert(CHECK_ALPHABET.size() == 32);

// The six text fields whose changes the flag word records, by byte offset and length.
struct COMPARED_FIELD {
  UINTN Offset;
  UINTN Length;
  UINT16 FlagBit;
};
constexpr COMPARED_FIELD COMPARED_FIELDS[] = {
    {0, 36, 0x02}, {38, 72, 0x04}, {112, 80, 0x08}, {194, 36, 0x10}, {268, 80, 0x20}, {448, 96, 0x40},
};
constexpr UINT16 SYSTEM_IDS_FLAG_CHANGED = 0x80;
constexpr UINT8 SYSTEM_IDS_CUSTOM_FEATURES = 0x80;

constexpr UINTN STD_DEFAULTS_READ_SIZE = 4096;
constexpr UINTN NVAR_HEADER_BYTES = 10;
constexpr UINTN NVAR_NAME_OFFSET = 11;
constexpr VARIABLE_ID PRIMARY_VGA_VARIABLE{u"PrimaryVgaDevicePath", EFI_GLOBAL_VARIABLE};

// Bytes of "Setup" that follow the feature bits.
enum SETUP_DEFAULT_BYTE : UINTN {
  SETUP_SECURE_BOOT_MODE = 1,
  SETUP_SECURE_BOOT_OPTION = 15,
  SETUP_FEATURE_38 = 38,
  SETUP_REQUESTS_PROCESSED = 65,
  SETUP_KEYS_DELETABLE = 66,
  SETUP_FEATURE_70 = 70,
  SETUP_FEATURE_75 = 75,
  SETUP_FEATURE_115 = 115,
  SETUP_FEATURE_215 = 215,
  SETUP_FEATURE_259 = 259,
  SETUP_BOOT_MODE = 325,
  SETUP_LEGACY_SUPPORT = 406,
  SETUP_OPTION_ROM_DISPLAY = 407,
  SETUP_BOOT_OPTION_FILTER = 414,
  SETUP_FEATURE_432 = 432,
  SETUP_FEATURE_433 = 433,
};
constexpr UINTN SETUP_PATCHED_SIZE = 434;

constinit std::array<STD_DEFAULTS_ENTRY, STD_DEFAULTS_INDEX_SIZE> StdDefaultsIndex{};

std::optional<SYSTEM_ID_FEATURES> ReadSystemIdFeatures() {
  return ReadVariableAs<SYSTEM_ID_FEATURES>(SYSTEM_ID_FEATURES_VARIABLE);
}

UINT8 Bit(UINT64 bits, UINTN bit) { return static_cast<UINT8>((bits >> bit) & 1); }

UINT8 Setup259Default(UINT64 featureBits) {
  switch (featureBits & 7) {
    case 1: return 2;
    case 2: return 0;
    case 4: return 1;
    default: return 0;
  }
}

CHAR16 ReadCharacter(const UINT8* bytes) {
  CHAR16 character;
  std::memcpy(&character, bytes, sizeof(character));
  return character;
}

// The feature text is exactly the code of the default unit, closed by its check characters.
bool IsDefaultUnitFeatureText() {
  const auto row = std::find_if(FEATURE_CODE_TABLE.begin(), FEATURE_CODE_TABLE.end(),
                                [](const FEATURE_CODE_ROW& r) { return r.Bit == FEATURE_DEFAULT_UNIT; });
  if (row == FEATURE_CODE_TABLE.end()) return false;
  const CHAR8 codes[3] = {row->Code[0], row->Code[1], 0};
  CHAR8 check[3];
  ComputeFeatureCheckChars(codes, check);
  const CHAR8 expected[] = {codes[0], codes[1], 0, '.', check[0], check[1], 0};
  return std::memcmp(FeatureText, expected, sizeof(expected)) == 0;
}

bool NameIs(const STD_DEFAULTS_ENTRY& entry, AsciiView name) { return entry.Name.starts_with(name); }
bool GuidIs(const STD_DEFAULTS_ENTRY& entry, const EFI_GUID& guid) {
  return entry.Guid && *entry.Guid == guid;
}

}  // namespace

UINT64 GetFeatureBits() {
  const auto features = ReadSystemIdFeatures();
  return features ? features->FeatureBits : FEATURE_DEFAULT_UNIT;
}

BOOLEAN TestFeatureBits(UINT64 mask) { return (GetFeatureBits() & mask) != 0; }

UINT8 ReadManufacturingMode() { return ReadVariableAs<UINT8>(MANUFACTURING_MODE_VARIABLE).value_or(0); }

const LOCALISATION_ROW& GetLocalisationRow() {
  const auto features = ReadSystemIdFeatures();
  const CHAR8 none[4] = {};
  const CHAR8* code = features ? features->LocalisationCode : none;
  for (const LOCALISATION_ROW& row : LOCALISATION_TABLE)
    if (std::memcmp(row.Code, code, sizeof(row.Code)) == 0) return row;
  return LOCALISATION_TABLE.back();
}

UINTN GetLocalisationLanguage(std::span<CHAR8> tag) {
  const LOCALISATION_ROW& row = GetLocalisationRow();
  const UINTN length =
      std::min(AsciiView(row.LanguageTag, sizeof(row.LanguageTag)).find('\0'), sizeof(row.LanguageTag));
  const UINTN copied = std::min(length, tag.size());
  std::copy_n(row.LanguageTag, copied, tag.begin());
  return copied;
}

UINT8 UpdateFeatureCrc8(UINT8 crc, UINT8 byte) { return FEATURE_CRC8_TABLE[crc ^ byte]; }

void ComputeFeatureCheckChars(const CHAR8* codes, CHAR8 out[3]) {
  const AsciiView text(codes);
  out[0] = out[1] = out[2] = 0;
  if (text.empty()) return;
  UINT8 forward = 0;
  UINT8 backward = 0;
  for (CHAR8 c : text) forward = UpdateFeatureCrc8(forward, static_cast<UINT8>(c));
  for (auto c = text.rbegin(); c != text.rend(); ++c)
    backward = UpdateFeatureCrc8(backward, static_cast<UINT8>(*c));
  out[0] = CHECK_ALPHABET[forward % (CHECK_ALPHABET.size() - 1)];
  out[1] = CHECK_ALPHABET[backward % (CHECK_ALPHABET.size() - 1)];
}

BOOLEAN ValidateFeatureByteLines(SYSTEM_IDS_RECORD* record) {
  std::fill(std::begin(FeatureText), std::end(FeatureText), 0);
  const auto line = [&](UINTN i) { return reinterpret_cast<const UINT8*>(record->FeatureLines[i]); };
  bool anything = false;
  for (UINTN i = 0; i < FEATURE_LINE_COUNT; ++i) anything |= ReadCharacter(line(i)) != 0;
  if (!anything) return true;

  // Gathered with room for the terminator; a text too long for the buffer is invalid.
  UINTN length = 0;
  UINTN checkPosition = 0;
  bool overflow = false;
  const auto append = [&](CHAR8 c) {
    if (length + 1 < FEATURE_TEXT_SIZE)
      FeatureText[length++] = c;
    else
      overflow = true;
  };
  for (UINTN i = 0; i < FEATURE_LINE_COUNT; ++i) {
    for (UINTN k = 0; k < FEATURE_LINE_CHARACTERS - 1; ++k) {
      const CHAR16 c = ReadCharacter(line(i) + k * sizeof(CHAR16));
      if (c == 0) break;
      if (c == u'.') {
        append(0);
        if (checkPosition == 0) checkPosition = length + 2;
      }
      if (c != u' ') append(static_cast<CHAR8>(c & 0xFF));
    }
  }
  if (overflow || (length >= 1 && length <= 5) || length != checkPosition + 1 || checkPosition < 2 ||
      FeatureText[checkPosition - 2] != '.')
    return false;
  CHAR8 check[3];
  ComputeFeatureCheckChars(FeatureText, check);
  return FeatureText[checkPosition - 1] == check[0] && FeatureText[checkPosition] == check[1] &&
         FeatureText[checkPosition + 1] == 0;
}

BOOLEAN ValidateUuidText(CHAR16* text) {
  constexpr UINTN UUID_LENGTH = 36;
  constexpr UINTN DASHES[] = {8, 13, 18, 23};
  const StringView uuid(text);
  if (uuid.size() != UUID_LENGTH) return false;
  bool allZero = true;
  bool allF = true;
  for (UINTN i = 0; i < UUID_LENGTH; ++i) {
    const bool dashPlace = std::find(std::begin(DASHES), std::end(DASHES), i) != std::end(DASHES);
    if (dashPlace != (uuid[i] == u'-')) return false;
    if (dashPlace) continue;
    allZero &= uuid[i] == u'0';
    allF &= uuid[i] == u'F' || uuid[i] == u'f';
  }
  if (allZero || allF) return false;
  for (UINTN i = 0; i < UUID_LENGTH; ++i)
    if (text[i] >= u'a' && text[i] <= u'f') text[i] = static_cast<CHAR16>(text[i] - u'a' + u'A');
  return true;
}

BOOLEAN ParseSystemIdString(const CHAR8* text, UINTN size, UINT8 mode) {
  SYSTEM_ID_FEATURES features = ReadSystemIdFeatures().value_or(SYSTEM_ID_FEATURES{});
  bool result = false;
  if (mode == PARSE_FEATURE_CODES) {
    features.FeatureBits = 0;
    if (size > 0 && text[0] != 0 && text[0] != '.') {
      result = true;
      for (UINTN i = 0; i < size && text[i] != '.';) {
        if (text[i] == 0) {
          if (i + 1 >= size || text[i + 1] == 0) break;
          ++i;
          continue;
        }
        const CHAR8 second = i + 1 < size ? text[i + 1] : 0;
        const auto row = std::find_if(
            FEATURE_CODE_TABLE.begin(), FEATURE_CODE_TABLE.end(),
            [&](const FEATURE_CODE_ROW& r) { return r.Code[0] == text[i] && r.Code[1] == second; });
        features.FeatureBits |= row != FEATURE_CODE_TABLE.end() ? row->Bit : FEATURE_UNKNOWN_CODE;
        i += 2;
      }
    }
  } else if (mode == PARSE_LOCALISATION_CODE) {
    std::fill(std::begin(features.LocalisationCode), std::end(features.LocalisationCode), 0);
    for (UINTN i = 0; i + 4 < size && text[i] != 0 && !result; ++i) {
      if (text[i] != '#' || (text[i + 1] != 'D' && text[i + 1] != 'd')) continue;
      CHAR8 code[3];
      for (UINTN k = 0; k < 3; ++k) {
        const CHAR8 c = text[i + 2 + k];
        code[k] = c >= 'a' && c <= 'z' ? static_cast<CHAR8>(c - 'a' + 'A') : c;
      }
      for (UINTN r = 0; r + 1 < LOCALISATION_TABLE.size(); ++r) {
        if (std::memcmp(LOCALISATION_TABLE[r].Code, code, 3) != 0) continue;
        std::copy_n(LOCALISATION_TABLE[r].Code, 4, features.LocalisationCode);
        result = true;
        break;
      }
    }
  }
  WriteVariable(SYSTEM_ID_FEATURES_VARIABLE, VARIABLE_NV_BS_RT, BytesOf(features));
  return result;
}

EFI_STATUS SaveSystemIds() {
  if (!SystemIdsValidated) return EFI_SUCCESS;
  UINT32 index = 0;
  if (EFI_ERROR(FindVariableByName(u"SystemIds", SYSTEM_IDS_GUID, &index))) return EFI_SUCCESS;
  SYSTEM_IDS_RECORD record{};
  if (EFI_ERROR(ReadVariableCache(index, 0, sizeof(record), &record))) return EFI_SUCCESS;

  const auto* bytes = reinterpret_cast<const UINT8*>(&record);
  UINT16 flags = record.Flags & ~SYSTEM_IDS_FLAG_CHANGED;
  for (const COMPARED_FIELD& field : COMPARED_FIELDS)
    if (std::memcmp(bytes + field.Offset, SystemIdsSnapshot + field.Offset, field.Length) != 0)
      flags &= ~field.FlagBit;
  record.Flags = flags;

  const bool features = ParseSystemIdString(FeatureText, sizeof(FeatureText), PARSE_FEATURE_CODES);
  const bool localisation = ParseSystemIdString(BuildIdText, sizeof(BuildIdText), PARSE_LOCALISATION_CODE);
  if (features) {
    if (IsDefaultUnitFeatureText())
      std::memset(record.FeatureLines, 0, sizeof(record.FeatureLines));
    else
      record.EntryFlags |= SYSTEM_IDS_CUSTOM_FEATURES;
  }
  WriteSetupVariable(index, BytesOf(record));

  if (features || localisation) {
    PoolBuffer image;
    UINT32 attributes = 0;
    if (!EFI_ERROR(ReadVariableInto(STD_DEFAULTS_VARIABLE, image, &attributes)) && image &&
        image.size() <= STD_DEFAULTS_READ_SIZE) {
      ParseStdDefaultsImage(image.data(), image.size());
      WriteVariable(STD_DEFAULTS_VARIABLE, VARIABLE_NV_BS_RT, image);
    }
  }
  return EFI_SUCCESS;
}

void ParseStdDefaultsImage(UINT8* image, UINT64 size) {
  const std::span<UINT8> store(image, static_cast<UINTN>(size));
  UINTN entries = 0;
  UINTN offset = 0;
  while (entries + 1 < StdDefaultsIndex.size() && offset + NVAR_NAME_OFFSET <= store.size() &&
         std::memcmp(&store[offset], "NVAR", 4) == 0) {
    UINT16 recordSize;
    std::memcpy(&recordSize, &store[offset + 4], sizeof(recordSize));
    if (recordSize < NVAR_NAME_OFFSET || recordSize > store.size() - offset) break;
    const std::span<UINT8> record = store.subspan(offset, recordSize);
    const AsciiView rest(reinterpret_cast<const CHAR8*>(record.data() + NVAR_NAME_OFFSET),
                         record.size() - NVAR_NAME_OFFSET);
    const UINTN nameLength = rest.find('\0');
    if (nameLength == AsciiView::npos) break;
    STD_DEFAULTS_ENTRY& entry = StdDefaultsIndex[entries++];
    entry.Name = rest.substr(0, nameLength);
    entry.GuidIndex = record[NVAR_HEADER_BYTES];
    const UINTN guidEnd = sizeof(EFI_GUID) * (entry.GuidIndex + 1);
    entry.Guid =
        guidEnd <= store.size() ? reinterpret_cast<const EFI_GUID*>(&store[store.size() - guidEnd]) : nullptr;
    entry.Data = record.subspan(NVAR_NAME_OFFSET + nameLength + 1);
    offset += recordSize;
  }
  StdDefaultsIndex[entries] = {};
  PatchStdDefaults();
}

void PatchStdDefaults() {
  const UINT64 features = GetFeatureBits();
  const UINT8 manufacturing = ReadManufacturingMode();
  for (const STD_DEFAULTS_ENTRY& entry : StdDefaultsIndex) {
    if (entry.Data.empty()) break;
    if (NameIs(entry, "Setup") && GuidIs(entry, SETUP_GUID)) {
      if (entry.Data.size() >= SETUP_PATCHED_SIZE) ApplyFeatureBitsToSetup(entry.Data.data(), 0, features);
    } else if (NameIs(entry, "PlatformLang") && GuidIs(entry, EFI_GLOBAL_VARIABLE)) {
      // The tag replaces the start of the value and stays terminated inside it.
      const UINTN copied =
          GetLocalisationLanguage({reinterpret_cast<CHAR8*>(entry.Data.data()), entry.Data.size() - 1});
      entry.Data[copied] = 0;
    } else if (NameIs(entry, "SecureBootSetup") && GuidIs(entry, SECURE_BOOT_SETUP_GUID)) {
      entry.Data[0] = (features & FEATURE_SECURE_BOOT) ? (manufacturing != 0) : 0;
    }
  }
}

void ApplyFeatureBitsToSetup(UINT8* setup, UINT64, UINT64 featureBits) {
  const UINT64 f = featureBits;
  const UINT8 manufacturing = ReadManufacturingMode();
  const bool secure = (f & FEATURE_SECURE_BOOT) != 0;
  setup[SETUP_FEATURE_259] = Setup259Default(f);
  setup[SETUP_FEATURE_215] = 1;
  setup[SETUP_FEATURE_70] = Bit(f, 23);
  setup[SETUP_FEATURE_38] = (f & 0x30) == 0x10 ? 0 : 1;
  setup[SETUP_FEATURE_432] = Bit(f, 21);
  setup[SETUP_FEATURE_115] = Bit(f, 22);
  setup[SETUP_FEATURE_433] = Bit(f, 12) ^ 1;
  setup[SETUP_FEATURE_75] = Bit(f, 40);
  if (manufacturing != 0) {
    if (secure) {
      setup[SETUP_LEGACY_SUPPORT] = 0;
      setup[SETUP_BOOT_OPTION_FILTER] = 1;
      setup[SETUP_REQUESTS_PROCESSED] = 1;
      setup[SETUP_KEYS_DELETABLE] = 0;
    } else {
      setup[SETUP_LEGACY_SUPPORT] = 1;
      setup[SETUP_BOOT_OPTION_FILTER] = 2;
    }
    setup[SETUP_SECURE_BOOT_MODE] = (f & FEATURE_MANUFACTURING_SECURE) || secure ? 1 : 0;
  }
  if (secure) {
    setup[SETUP_BOOT_MODE] = 0;
  } else {
    setup[SETUP_BOOT_MODE] = 2;
    setup[SETUP_SECURE_BOOT_OPTION] = 0;
  }
  setup[SETUP_OPTION_ROM_DISPLAY] = 0;
  DeleteVariable(PRIMARY_VGA_VARIABLE);
}

void ApplyNonManufacturingDefaults(UINT8* setup) {
  if (ReadManufacturingMode() != 0) return;
  setup[SETUP_LEGACY_SUPPORT] = 1;
  setup[SETUP_BOOT_OPTION_FILTER] = 2;
  setup[SETUP_SECURE_BOOT_MODE] = 0;
}
