#include "platform/services/preserved_variables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "boot/load_options.h"
#include "platform/services/defaults.h"
#include "platform/services/files.h"
#include "platform/services/identity.h"
#include "platform/services/platform_channels.h"
#include "platform/services/system_info.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"

constinit EFI_HANDLE UpdateToolVolume = nullptr;
constinit bool UpdateToolVolumeIsEsp = false;
constinit PoolBuffer NvramAreaCopy;

namespace {

constexpr UINT32 PRESERVED_ATTRIBUTES = VARIABLE_NV_BS_RT;
constexpr EFI_GUID DMI_GUID = "4B3082A3-80C6-4D7E-9CD0-583917265DF1"_guid;
constexpr VARIABLE_ID DMI_ARRAY_VARIABLE{u"DmiArray", DMI_GUID};
constexpr UINTN DMI_ARRAY_MAX = 1280;
constexpr VARIABLE_ID SYSTEM_IDS_VARIABLE{u"SystemIds", "B088F8C5-D551-4908-98B9-D3D8B90A05AC"_guid};
constexpr VARIABLE_ID ZORQVE_SETUP_VARIABLE{u"ZORQVESetup", "C811FA38-42C8-4579-A9BB-60E94EDDFB34"_guid};
constexpr UINTN ZORQVE_SETUP_MAX = 0x81;
constexpr VARIABLE_ID SETUP_BACKUP_VARIABLE{u"BvCSBSetupData", SETUP_GUID};
constexpr VARIABLE_ID CLEAN_SNAPSHOT_VARIABLE{u"BvCleanNvram4ReadBack",
                                              "F0B9A350-9BA2-4627-954E-5E8EF91C1A34"_guid};
constexpr EFI_GUID IMAGE_SECURITY_DATABASE_GUID = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;
constexpr EFI_GUID DIAGS_GUID = "707C9176-A4C1-4E27-851D-1C37B7CA73C8"_guid;

// The bytes of "Setup" that SETUP_BACKUP copies, by its byte; 0 marks the bytes it leaves 0.
constexpr UINTN SETUP_BACKUP_SIZE = 100;
constexpr UINT8 SETUP_BACKUP_MARK = 'Z';
constexpr UINTN SETUP_BACKUP_SECURE_BOOT = 14;
constexpr UINTN SETUP_BACKUP_UNUSED = 19;
constexpr UINT16 SETUP_BACKUP_SOURCES[] = {
    0,  215, 312, 263, 262, 203, 204, 261, 430, 64, 115, 65, 66,  406, 0, 1,   68,
    70, 38,  0,   259, 71,  79,  80,  81,  82,  83, 84,  85, 369, 367, 0, 106, 78,
};
static_assert(std::size(SETUP_BACKUP_SOURCES) == 34);
constexpr UINTN SETUP_KEYS_DELETABLE = 66;

struct SAVED_VALUE {
  PoolBuffer Data;
  UINT32 Attributes = PRESERVED_ATTRIBUTES;
  bool Read = false;
};

struct DMI_ROW {
  PoolString Name;
  PoolBuffer Data;  // empty: deleted when written back
};

struct SECURE_BOOT_KEY_ROW {
  const CHAR16* Name;
  EFI_GUID Guid;
  UINT32 Attributes;
  PoolBuffer Data;  // the prefix, then the key
};

struct BOOT_OPTION_BACKUP_SLOT {
  UINT16 OptionNumber;
  PoolBuffer Data;
};

struct PRESERVED_VARIABLE_ROW {
  const CHAR16* Name;
  EFI_GUID Guid;
};
constexpr PRESERVED_VARIABLE_ROW BACKUP_ONLY_ROWS[] = {
    {u"ucal", DIAGS_GUID},
    {u"BvPassphraseStructureVariable", DIAGS_GUID},
};

// DMI data.
constinit SAVED_VALUE DmiArray;
constinit PoolArray<DMI_ROW> DmiRows;
constinit bool DmiSaved = false;

// System identity.
constinit std::array<UINT8, sizeof(SYSTEM_ID_FEATURES)> SavedSystemIdFeatures{};
constinit std::array<UINT8, SYSTEM_IDS_RECORD_SIZE> SavedSystemIds{};
constinit UINT32 SavedBiosFlagValue = 0;
constinit std::array<UINT8, 9> SavedBornOnDate{};

// Setup.
constinit SAVED_VALUE ZorqveSetup;
constinit std::array<UINT8, 3> SavedPowerOnTime{};
constinit SAVED_VALUE SecureBootSetup;
using SETUP_BACKUP = std::array<UINT8, SETUP_BACKUP_SIZE>;
constinit SETUP_BACKUP SetupBackup{};

// Secure Boot keys.
constinit SECURE_BOOT_KEY_ROW SecureBootKeys[] = {
    {u"dbx", IMAGE_SECURITY_DATABASE_GUID, 0, {}},
    {u"db", IMAGE_SECURITY_DATABASE_GUID, 0, {}},
    {u"KEK", EFI_GLOBAL_VARIABLE, 0, {}},
    {u"PK", EFI_GLOBAL_VARIABLE, 0, {}},
};
constinit bool SecureBootKeysCaptured = false;

// Boot options; held from the save to the restore.
constinit bool BootOptionsHeld = false;
constinit PoolArray<BOOT_OPTION_BACKUP_SLOT> BootOptionBackups;

// The backup: 16 zero bytes, then records, then the trailer. A record is the terminated name, the GUID,
// a u64 size and the data.
using NVRAM_BACKUP_BUFFER = UINT8[NVRAM_BACKUP_SIZE];
struct NVRAM_BACKUP_TRAILER {
  UINT64 OneBits;
  UINT64 ZeroBits;
};
constinit NVRAM_BACKUP_BUFFER NvramBackupBuffer = {};
constinit UINTN NvramBackupCursor = 0;
constinit bool NvramBackupStarted = false;

// "DmiArray": a count, four bytes not used here, then a row for each saved DMI variable.
struct [[gnu::packed]] DMI_ARRAY_ROW {
  UINT8 SmbiosType;
  UINT16 Handle;
  UINT8 FieldOffset;
  UINT8 Flag;
};
struct [[gnu::packed]] DMI_ARRAY {
  UINT8 Count;
  UINT8 Reserved[4];
};

PoolString DmiVariableName(const DMI_ARRAY_ROW& row) {
  return Format(u"DmiVar%02x%04x%02x%02x", row.SmbiosType, row.Handle, row.FieldOffset, row.Flag);
}

PoolString BootOptionName(UINT16 number) { return Format(u"Boot%04X", number); }

// The whole variable, appended to the backup when read.
SAVED_VALUE SaveWhole(const VARIABLE_ID& id, UINTN maxSize = ~UINTN{0}) {
  SAVED_VALUE saved;
  if (EFI_ERROR(ReadVariableInto(id, saved.Data, &saved.Attributes)) || !saved.Data ||
      saved.Data.size() > maxSize)
    return {};
  saved.Read = true;
  AppendToNvramBackup(id, saved.Data);
  return saved;
}

template <UINTN Size>
bool SaveFixed(const VARIABLE_ID& id, std::array<UINT8, Size>& buffer) {
  buffer = {};
  if (EFI_ERROR(ReadFixedVariable(id, buffer))) return false;
  AppendToNvramBackup(id, buffer);
  return true;
}

void Restore(const VARIABLE_ID& id, ByteView data, UINT32 attributes = PRESERVED_ATTRIBUTES) {
  WriteVariable(id, attributes, data);
}

// The one-bit and zero-bit counts over every byte before the trailer.
void AppendTrailer() {
  UINT64 ones = 0;
  for (UINTN i = 0; i < NvramBackupCursor; ++i)
    ones += static_cast<UINT64>(std::popcount(NvramBackupBuffer[i]));
  const NVRAM_BACKUP_TRAILER trailer{ones, NvramBackupCursor * 8 - ones};
  if (NvramBackupCursor + sizeof(trailer) > sizeof(NvramBackupBuffer)) return;
  std::memcpy(NvramBackupBuffer + NvramBackupCursor, &trailer, sizeof(trailer));
  NvramBackupCursor += sizeof(trailer);
}

std::optional<PoolString> VolumeLabel(const OpenFile& root) {
  UINTN size = 0;
  PoolBuffer label;
  EFI_STATUS status = root->GetInfo(root.get(), &EFI_FILE_SYSTEM_VOLUME_LABEL::Guid, &size, nullptr);
  if (status == EFI_BUFFER_TOO_SMALL) {
    label = PoolBuffer::Zeroed(size + sizeof(CHAR16));
    if (!label) return std::nullopt;
    status = root->GetInfo(root.get(), &EFI_FILE_SYSTEM_VOLUME_LABEL::Guid, &size, label.data());
  }
  if (EFI_ERROR(status) || !label) return std::nullopt;
  return StringFromBytes(ByteView(label).Clip(0, size));
}

// The volume for the backup file, and whether it is an EFI System Partition.
std::optional<std::pair<EFI_HANDLE, bool>> FindBackupVolume() {
  if (UpdateToolVolume) {
    if (ProtocolOn<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(UpdateToolVolume))
      return std::pair{UpdateToolVolume, UpdateToolVolumeIsEsp};
    UpdateToolVolume = nullptr;
  }
  for (EFI_HANDLE volume : HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>()) {
    void* esp = nullptr;
    if (!EFI_ERROR(ProgramBootServices->HandleProtocol(volume, &EFI_SYSTEM_PARTITION_GUID, &esp)))
      return std::pair{volume, true};
    OpenFile root = OpenVolumeRoot(volume);
    if (!root) return std::nullopt;
    const auto label = VolumeLabel(root);
    if (label && label->view().substr(0, label->view().find(u'\0')) == StringView(NVRAM_BACKUP_TOOLS_LABEL))
      return std::pair{volume, false};
  }
  return std::nullopt;
}

OpenFile OpenBackupFile(const OpenFile& root, const CHAR16* path) {
  constexpr UINT64 MODE = EFI_FILE_MODE_CREATE | EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
  if (OpenFile file = OpenPath(root, path, MODE, EFI_FILE_HIDDEN)) return file;
  // The folder is made level by level: a file system makes no missing parents.
  const StringView full(path);
  for (UINTN end = full.find(u'\\'); end != StringView::npos; end = full.find(u'\\', end + 1)) {
    const PoolString folder = DuplicateString(full.substr(0, end));
    OpenPath(root, folder.c_str(), MODE, EFI_FILE_DIRECTORY);
  }
  return OpenPath(root, path, MODE, EFI_FILE_HIDDEN);
}

void FlushNvramBackup() {
  const bool written = NvramBackupCursor == sizeof(NvramBackupBuffer);
  if (!written) AppendTrailer();
  const auto volume = FindBackupVolume();
  if (!volume) return;
  OpenFile root = OpenVolumeRoot(volume->first);
  if (!root) return;
  OpenFile file = OpenBackupFile(root, volume->second ? NVRAM_BACKUP_ESP_PATH : NVRAM_BACKUP_TOOLS_PATH);
  if (!file) return;
  if (written) {
    file.Delete();
    return;
  }
  // An older, longer file must not keep its tail behind the new contents.
  if (auto size = FileSize(file); size && *size > NvramBackupCursor) {
    file.Delete();
    file = OpenBackupFile(root, volume->second ? NVRAM_BACKUP_ESP_PATH : NVRAM_BACKUP_TOOLS_PATH);
    if (!file) return;
  }
  UINTN size = NvramBackupCursor;
  if (EFI_ERROR(file->Write(file.get(), &size, NvramBackupBuffer)) || size != NvramBackupCursor) return;
  NvramBackupCursor = sizeof(NvramBackupBuffer);
}

}  // namespace

void UpdateNvramBackup(bool flush, const CHAR16* name, const EFI_GUID* guid, UINT64 size, const void* data) {
  if (!NvramBackupStarted) {
    std::memset(NvramBackupBuffer, 0, sizeof(NvramBackupBuffer));
    NvramBackupCursor = NVRAM_BACKUP_LEADING_ZEROS;
    NvramBackupStarted = true;
  }
  if (flush) {
    FlushNvramBackup();
    return;
  }
  if (!name || !guid || size == 0 || !data) return;
  const UINTN nameBytes = (StringView(name).size() + 1) * sizeof(CHAR16);
  const UINTN recordBytes = nameBytes + sizeof(EFI_GUID) + sizeof(UINT64) + size;
  const UINTN free = sizeof(NvramBackupBuffer) - std::min(NvramBackupCursor, sizeof(NvramBackupBuffer));
  if (size > sizeof(NvramBackupBuffer) || recordBytes + sizeof(NVRAM_BACKUP_TRAILER) >= free) return;
  UINT8* at = NvramBackupBuffer + NvramBackupCursor;
  std::memcpy(at, name, nameBytes);
  std::memcpy(at + nameBytes, guid, sizeof(EFI_GUID));
  std::memcpy(at + nameBytes + sizeof(EFI_GUID), &size, sizeof(size));
  std::memcpy(at + nameBytes + sizeof(EFI_GUID) + sizeof(UINT64), data, size);
  NvramBackupCursor += recordBytes;
}

void StartNvramBackup() { NvramBackupStarted = false; }

ByteView NvramBackupContents() {
  return {NvramBackupBuffer, std::min(NvramBackupCursor, sizeof(NvramBackupBuffer))};
}

void SaveDmiVariables() {
  DmiRows.Reset();
  DmiArray = SaveWhole(DMI_ARRAY_VARIABLE, DMI_ARRAY_MAX);
  if (!DmiArray.Read) return;
  const ByteView array(DmiArray.Data);
  const UINT8 count = array.Read<DMI_ARRAY>().value_or(DMI_ARRAY{}).Count;
  for (UINTN i = 0; i < count; ++i) {
    const auto entry = array.Read<DMI_ARRAY_ROW>(sizeof(DMI_ARRAY) + sizeof(DMI_ARRAY_ROW) * i);
    if (!entry) break;
    DMI_ROW row{DmiVariableName(*entry), {}};
    const VARIABLE_ID id{row.Name.c_str(), DMI_GUID};
    if (!EFI_ERROR(ReadVariableInto(id, row.Data)) && row.Data)
      AppendToNvramBackup(id, row.Data);
    else
      row.Data.Reset();
    DmiRows.Append(std::move(row));
  }
  DmiSaved = true;
}

void RestoreDmiVariables() {
  if (!DmiSaved) return;
  Restore(DMI_ARRAY_VARIABLE, DmiArray.Data);
  for (const DMI_ROW& row : DmiRows) Restore({row.Name.c_str(), DMI_GUID}, row.Data);
}

void SaveSystemIdVariables() {
  SaveFixed(SYSTEM_ID_FEATURES_VARIABLE, SavedSystemIdFeatures);
  SaveFixed(SYSTEM_IDS_VARIABLE, SavedSystemIds);
  std::array<UINT8, sizeof(UINT32)> flag{};
  SaveFixed(BIOS_FLAG_VARIABLE, flag);
  std::memcpy(&SavedBiosFlagValue, flag.data(), sizeof(SavedBiosFlagValue));
  if (!SaveFixed(BORN_ON_DATE_VARIABLE, SavedBornOnDate)) SavedBornOnDate[0] = 0;
}

void RestoreSystemIdVariables() {
  Restore(SYSTEM_ID_FEATURES_VARIABLE, SavedSystemIdFeatures);
  Restore(SYSTEM_IDS_VARIABLE, SavedSystemIds);
  Restore(BIOS_FLAG_VARIABLE, BytesOf(SavedBiosFlagValue));
  if (SavedBornOnDate[0] != 0) Restore(BORN_ON_DATE_VARIABLE, SavedBornOnDate);
}

UINT32 SavedBiosFlag() { return SavedBiosFlagValue; }

void SaveSetupVariables() {
  const std::optional<SETUP_VARIABLE> setup = ReadStoredSetup();
  if (!setup) return;
  ZorqveSetup = SaveWhole(ZORQVE_SETUP_VARIABLE, ZORQVE_SETUP_MAX);
  SaveFixed(POWER_ON_TIME_VARIABLE, SavedPowerOnTime);
  SecureBootSetup = SaveWhole(SECURE_BOOT_SETUP_VARIABLE);
  if (SecureBootSetup.Read && SecureBootSetup.Data.empty()) SecureBootSetup = {};

  const auto* bytes = reinterpret_cast<const UINT8*>(&*setup);
  SetupBackup = {};
  SetupBackup[0] = SETUP_BACKUP_MARK;
  for (UINTN i = 1; i < std::size(SETUP_BACKUP_SOURCES); ++i) {
    if (i == SETUP_BACKUP_SECURE_BOOT || i == SETUP_BACKUP_UNUSED) continue;
    SetupBackup[i] = bytes[SETUP_BACKUP_SOURCES[i]];
  }
  SetupBackup[SETUP_BACKUP_SECURE_BOOT] = SecureBootSetup.Read ? SecureBootSetup.Data[0] : 0;
  AppendToNvramBackup(SETUP_BACKUP_VARIABLE, SetupBackup);
}

void RestoreSetupVariables() {
  if (ZorqveSetup.Read && !ZorqveSetup.Data.empty()) Restore(ZORQVE_SETUP_VARIABLE, ZorqveSetup.Data);
  Restore(POWER_ON_TIME_VARIABLE, SavedPowerOnTime);
  if (SecureBootSetup.Read)
    Restore(SECURE_BOOT_SETUP_VARIABLE, SecureBootSetup.Data, SecureBootSetup.Attributes);
  if (SetupBackup[0] == SETUP_BACKUP_MARK) Restore(SETUP_BACKUP_VARIABLE, SetupBackup);
}

void BuildTimeAuthHeader(UINT8* prefix) {
  EFI_TIME time{};
  time.Year = 2014;
  time.Month = 4;
  time.Day = 25;
  time.Hour = 11;
  time.Minute = 3;
  time.Second = 8;
  constexpr EFI_GUID CERT_TYPE_PKCS7 = "4AAFD29D-68DF-49EE-8AA9-347D375665A7"_guid;
  const UINT32 length = 24;
  const UINT16 revision = 0x0200;
  const UINT16 type = 0x0EF1;
  std::memcpy(prefix, &time, sizeof(time));
  std::memcpy(prefix + 16, &length, sizeof(length));
  std::memcpy(prefix + 20, &revision, sizeof(revision));
  std::memcpy(prefix + 22, &type, sizeof(type));
  std::memcpy(prefix + 24, &CERT_TYPE_PKCS7, sizeof(CERT_TYPE_PKCS7));
}

void CaptureSecureBootKeys() {
  const PoolBuffer setup = ReadVariable(SETUP_VARIABLE_ID);
  SecureBootKeysCaptured = setup && setup.size() > SETUP_KEYS_DELETABLE && setup[SETUP_KEYS_DELETABLE] == 1;
  if (!SecureBootKeysCaptured) return;
  for (SECURE_BOOT_KEY_ROW& row : SecureBootKeys) {
    row.Data.Reset();
    const VARIABLE_ID id{row.Name, row.Guid};
    PoolBuffer key;
    if (EFI_ERROR(ReadVariableInto(id, key, &row.Attributes)) || !key) continue;
    row.Data = PoolBuffer::Zeroed(KEY_PREFIX_SIZE + key.size());
    if (!row.Data) continue;
    BuildTimeAuthHeader(row.Data.data());
    std::copy(key.begin(), key.end(), row.Data.begin() + KEY_PREFIX_SIZE);
    AppendToNvramBackup(id, row.Data);
  }
}

void RestoreSecureBootKeys() {
  if (!SecureBootKeysCaptured) return;
  for (SECURE_BOOT_KEY_ROW& row : SecureBootKeys) {
    if (row.Data.empty()) continue;
    WriteVariable({row.Name, row.Guid}, row.Attributes, row.Data);
    row.Data.Reset();
  }
}

void SaveBootOptions() {
  if (BootOptionsHeld) return;
  BootOptionsHeld = true;
  BootOptionBackups.Reset();
  PoolBuffer order;
  if (EFI_ERROR(ReadVariableInto(BOOT_ORDER_VARIABLE, order)) || !order) return;
  AppendToNvramBackup(BOOT_ORDER_VARIABLE, order);
  for (UINT16 number : ArrayFromBytes<UINT16>(order)) {
    const PoolString name = BootOptionName(number);
    const VARIABLE_ID id{name.c_str(), EFI_GLOBAL_VARIABLE};
    BOOT_OPTION_BACKUP_SLOT backup{number, {}};
    if (EFI_ERROR(ReadVariableInto(id, backup.Data)) || !backup.Data) continue;
    AppendToNvramBackup(id, backup.Data);
    BootOptionBackups.Append(std::move(backup));
  }
}

void RestoreBootOptions() {
  if (!BootOptionsHeld) return;
  BootOptionsHeld = false;
  PoolBuffer order;
  if (EFI_ERROR(ReadVariableInto(BOOT_ORDER_VARIABLE, order)) || !order) {
    PoolArray<UINT16> rebuilt;
    for (const BOOT_OPTION_BACKUP_SLOT& backup : BootOptionBackups) {
      const PoolString name = BootOptionName(backup.OptionNumber);
      Restore({name.c_str(), EFI_GLOBAL_VARIABLE}, backup.Data);
      rebuilt.Append(backup.OptionNumber);
    }
    if (!rebuilt.empty())
      Restore(BOOT_ORDER_VARIABLE,
              {reinterpret_cast<const UINT8*>(rebuilt.data()), rebuilt.size() * sizeof(UINT16)});
  }
  BootOptionBackups.Reset();
}

void BackUpPreservedVariables() {
  for (const PRESERVED_VARIABLE_ROW& row : BACKUP_ONLY_ROWS) {
    PoolBuffer value;
    const VARIABLE_ID id{row.Name, row.Guid};
    if (EFI_ERROR(ReadVariableInto(id, value)) || !value) continue;
    AppendToNvramBackup(id, value);
  }
}

// CLEAN_NVRAM_SNAPSHOT: bytes 0x01 to 0xFE as they are, runs of 0x00 or 0xFF as a marker and a length,
// then the u16 sum of the encoded bytes.
PoolBuffer EncodeCleanNvramSnapshot(ByteView area) {
  constexpr UINTN INPUT_SIZE = 4096;
  constexpr UINTN OUTPUT_LIMIT = 4094;
  constexpr UINTN RUN_LIMIT = 49;
  constexpr UINTN RUN_MINIMUM = 6;
  constexpr UINTN MARKED_BYTE = 0x5F;
  std::array<UINT8, INPUT_SIZE> input{};
  area.Clip(0, INPUT_SIZE).CopyTo(input);
  input[MARKED_BYTE] = 0xF8;

  auto encoded = PoolBuffer::Zeroed(INPUT_SIZE);
  if (!encoded) return {};
  UINTN out = 0;
  const auto put = [&](ByteView item) {
    if (out + item.size() > OUTPUT_LIMIT) return false;
    item.CopyTo(std::span(encoded.data() + out, item.size()));
    out += item.size();
    return true;
  };
  for (UINTN in = 0; in < INPUT_SIZE;) {
    const UINT8 byte = input[in];
    if (byte != 0x00 && byte != 0xFF) {
      if (!put({&byte, 1})) break;
      ++in;
      continue;
    }
    UINTN run = 1;
    while (run < RUN_LIMIT && in + run < INPUT_SIZE && input[in + run] == byte) ++run;
    if (byte == 0xFF && run >= RUN_LIMIT) break;
    if (run >= RUN_MINIMUM) {
      UINT8 item[7] = {'_', '$', static_cast<UINT8>(byte == 0 ? '0' : 'F'), '$', '_', 0, 0};
      const UINT16 length = static_cast<UINT16>(run);
      std::memcpy(item + 5, &length, sizeof(length));
      if (!put({item, sizeof(item)})) break;
    } else if (!put({input.data() + in, run})) {
      break;
    }
    in += run;
  }
  UINT16 sum = 0;
  for (UINTN i = 0; i < out; ++i) sum = static_cast<UINT16>(sum + encoded[i]);
  std::memcpy(encoded.data() + out, &sum, sizeof(sum));
  encoded.Resize(out + sizeof(sum));
  return encoded;
}

void WriteCleanNvramSnapshot() {
  if (!NvramAreaCopy) return;
  const PoolBuffer snapshot = EncodeCleanNvramSnapshot(NvramAreaCopy);
  if (!snapshot) return;
  WriteVariable(CLEAN_SNAPSHOT_VARIABLE, PRESERVED_ATTRIBUTES, snapshot);
  NvramAreaCopy.Reset();
}
