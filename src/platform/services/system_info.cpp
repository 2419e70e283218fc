#include "platform/services/system_info.h"

#include <array>
#include <span>

#include "config/firmware_revision.h"
#include "config/platform_services.h"
#include "generated/foyer_strings.h"
#include "platform/post/system_summary.h"
#include "platform/services/diagnostics.h"
#include "platform/services/flash_hooks.h"
#include "platform/services/identity.h"
#include "platform/services/information_popup.h"
#include "platform/setup/look.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/stored_setup.h"
#include "uefi/oem/cpu_info.h"
#include "uefi/oem/information_popup.h"
#include "uefi/oem/memory_info.h"
#include "uefi/oem/system_info.h"
#include "uefi/services.h"

namespace {

constexpr VARIABLE_ID MEMORY_DATA_VARIABLE{u"MEMORY DATA", MEMORY_DATA_GUID};
constexpr EFI_GUID DMI_VARIABLE_GUID = "4B3082A3-80C6-4D7E-9CD0-583917265DF1"_guid;
constexpr VARIABLE_ID TYPE2_HANDLE_VARIABLE{u"Type2Handle", DMI_VARIABLE_GUID};
constexpr UINT64 FEATURE_ASSET_TAG = 0x8;

// The volatile copies for the operating system, with their sizes where they are fixed.
struct PUBLISHED_TEXT {
  const CHAR16* Name;
  UINTN Size;  // 0: the text's own length, without a terminator
};
constexpr PUBLISHED_TEXT SYSTEM_BOARD_ID_VARIABLE{u"SystemBoardID", 0};
constexpr PUBLISHED_TEXT PRODUCT_CONFIGURATION_VARIABLE{u"ProductConfigurationID", 0};
constexpr PUBLISHED_TEXT BIOS_VERSION_VARIABLE{u"SystemBiosVer", 24};
constexpr PUBLISHED_TEXT BIOS_DATE_VARIABLE{u"BiosDate", 42};
constexpr PUBLISHED_TEXT BORN_ON_DATE_TEXT_VARIABLE{u"SysInfoBornonDate", 22};
constexpr PUBLISHED_TEXT BOARD_CT_NUMBER_VARIABLE{u"BoardCTNumber", 130};
constexpr PUBLISHED_TEXT MEMORY_SIZE_VARIABLE{u"MemorySize", 128};
constexpr PUBLISHED_TEXT PROCESSOR_TYPE_VARIABLE{u"ProcessorType", 160};
constexpr PUBLISHED_TEXT PROCESSOR_SPEED_VARIABLE{u"ProcessorSpeed", 160};

// The text fields of "SystemIds" that the popup shows.
struct SYSTEM_IDS_TEXT {
  UINTN Offset;
  UINTN Bytes;
  EFI_STRING_ID Value;
};
constexpr SYSTEM_IDS_TEXT SYSTEM_IDS_TEXTS[] = {
    {268, 80, STR_PRODUCT_NAME_VALUE},
    {448, 96, STR_SKU_NUMBER_VALUE},
    {112, 80, STR_SERIAL_NUMBER_VALUE},
    {0, 36, STR_ASSET_TAG_VALUE},
};

constexpr UINT8 SMBIOS_TYPE_SYSTEM = 1;
constexpr UINTN SMBIOS_SYSTEM_VERSION_OFFSET = 6;
constexpr UINTN PRODUCT_CONFIGURATION_CHARACTERS = 63;
constexpr UINTN BOARD_CT_NUMBER_BYTES = 64;

constinit UINT16 SystemInformationIds[] = {
    STR_MANUFACTURER,
    STR_MANUFACTURER_VALUE,
    STR_PRODUCT_NAME,
    STR_PRODUCT_NAME_VALUE,
    STR_SKU_NUMBER,
    STR_SKU_NUMBER_VALUE,
    STR_SERIAL_NUMBER,
    STR_SERIAL_NUMBER_VALUE,
    STR_ASSET_TAG,
    STR_ASSET_TAG_VALUE,
    STR_BORN_ON_DATE,
    STR_BORN_ON_DATE_VALUE,
    STR_SYSTEM_BOARD_ID,
    STR_SYSTEM_BOARD_ID_VALUE,
    STR_PRODUCT_CONFIGURATION_ID,
    STR_PRODUCT_CONFIGURATION_ID_VALUE,
    STR_BOARD_CT_NUMBER,
    STR_BOARD_CT_NUMBER_VALUE,
    STR_BIOS_REVISION,
    STR_BIOS_REVISION_VALUE,
    STR_BIOS_DATE,
    STR_BIOS_DATE_VALUE,
    STR_PROCESSOR_TYPE,
    STR_PROCESSOR_TYPE_VALUE,
    STR_PROCESSOR_SPEED,
    STR_PROCESSOR_SPEED_VALUE,
    STR_MEMORY_SIZE,
    STR_MEMORY_SIZE_VALUE,
    0,
};
static_assert(std::size(SystemInformationIds) == 29);

constexpr void (*COLLECT_LIST[])() = {CollectSystemInformation};
constexpr void (*FILTER_LIST[])(UINT16*, UINT64) = {FilterSystemInformationItems};

constinit UINT8 SystemInformationCollected = 0;
constinit UINT8 AtReadyToBoot = 0;
constinit Event ReadyToBootEvent;
constinit SYSTEM_INFORMATION_POPUP_PROTOCOL SystemInformationPopup{ShowSystemInformationPopup};
constinit SYSTEM_INFO_RECORD PublishedSystemInfo{};

// Sets the popup string in every language and writes its volatile copy.
void Publish(EFI_STRING_ID id, const PUBLISHED_TEXT& variable, StringView text) {
  const PoolString terminated = DuplicateString(text);
  SetOwnStringInPackageLanguages(id, terminated.c_str());
  const UINTN bytes = text.size() * sizeof(CHAR16);
  auto value = PoolBuffer::Zeroed(variable.Size ? variable.Size : bytes);
  if (!value) return;
  ByteView(text.data(), std::min(bytes, value.size())).CopyTo(value);
  WriteVariable({variable.Name, SETUP_GUID}, VARIABLE_BS_RT, value);
}

PoolString TrimTrailingBlanks(PoolString text) {
  StringView view = text;
  while (!view.empty() && view.back() == u' ') view.remove_suffix(1);
  return DuplicateString(view);
}

// The numbered string of an SMBIOS structure; numbers 0 and 1 both name the first.
AsciiView SmbiosString(ByteView structure, UINT8 number) {
  const auto header = structure.Read<SMBIOS_STRUCTURE>();
  if (!header || header->Length > structure.size()) return {};
  AsciiView strings(reinterpret_cast<const CHAR8*>(structure.data()) + header->Length,
                    structure.size() - header->Length);
  for (UINT8 n = 1; n < std::max<UINT8>(number, 1); ++n) {
    const UINTN end = strings.find('\0');
    if (end == AsciiView::npos || end == 0) return {};
    strings.remove_prefix(end + 1);
  }
  return strings.substr(0, strings.find('\0'));
}

}  // namespace

EFI_STATUS InstallSystemInformationPopup() {
  ListenForReadyToBoot(ReadyToBootEvent, RefreshSystemInformationAtReadyToBoot);
  return InstallProtocol(SystemInformationPopup);
}

void RefreshSystemInformationAtReadyToBoot(EFI_EVENT, void*) {
  AtReadyToBoot = 1;
  ShowSystemInformationPopup();
  AtReadyToBoot = 0;
}

void ShowSystemInformationPopup() {
  auto* popup = Locate<INFORMATION_POPUP_PROTOCOL>();
  if (!popup) return;
  for (auto collect : COLLECT_LIST) collect();
  if (AtReadyToBoot) return;
  for (auto filter : FILTER_LIST) filter(SystemInformationIds, std::size(SystemInformationIds));
  popup->ShowInformationPopup(nullptr, STR_SYSTEM_INFORMATION, SystemInformationIds,
                              std::size(SystemInformationIds));
}

void FilterSystemInformationItems(UINT16* ids, UINT64 count) {
  if (TestFeatureBits(FEATURE_ASSET_TAG)) return;
  for (UINT64 i = 0; i + 1 < count; i += 2)
    if (ids[i] == STR_ASSET_TAG) ids[i] = ids[i + 1] = 0;
}

void CollectSystemInformation() {
  if (SystemInformationCollected) return;
  SystemInformationCollected = 1;
  CollectBoardIds();
  CollectBiosVersionInfo();
  CollectSerialNumbers();
  CollectMemoryInfo();
  CollectProcessorInfo();
}

void CollectBoardIds() {
  Publish(STR_SYSTEM_BOARD_ID_VALUE, SYSTEM_BOARD_ID_VARIABLE, SYSTEM_BOARD_ID);
  const PoolBuffer system = GetSmbiosStructure(SMBIOS_TYPE_SYSTEM, 1);
  if (!system) return;
  const std::optional<UINT8> number = ByteView(system).Read<UINT8>(SMBIOS_SYSTEM_VERSION_OFFSET);
  if (!number) return;
  const AsciiView version = SmbiosString(system, *number).substr(0, PRODUCT_CONFIGURATION_CHARACTERS);
  const PoolString wide = AsciiToNewString(version);
  Publish(STR_PRODUCT_CONFIGURATION_ID_VALUE, PRODUCT_CONFIGURATION_VARIABLE, wide);
}

void CollectBiosVersionInfo() {
  const PoolString family = AsciiToNewString(FIRMWARE_FAMILY_NAME);
  const PoolString version =
      Format(u"%s v%02d.%02d ", family.c_str(), FIRMWARE_REVISION_MAJOR, FIRMWARE_REVISION_MINOR);
  Publish(STR_BIOS_REVISION_VALUE, BIOS_VERSION_VARIABLE, version);
  Publish(STR_BIOS_DATE_VALUE, BIOS_DATE_VARIABLE, Format(u"%s", FIRMWARE_BUILD_DATE));

  UINT32 year = 0, month = 0, day = 0;
  std::array<CHAR8, 9> born{};
  if (!EFI_ERROR(ReadFixedVariable(BORN_ON_DATE_VARIABLE, MutableBytesOf(born)))) {
    const auto number = [&](UINTN from, UINTN digits) {
      UINT32 value = 0;
      for (UINTN i = from; i < from + digits; ++i)
        value = value * 10 + (born[i] >= '0' && born[i] <= '9' ? born[i] - '0' : 0);
      return value;
    };
    year = number(0, 4);
    month = number(4, 2);
    day = number(6, 2);
  }
  Publish(STR_BORN_ON_DATE_VALUE, BORN_ON_DATE_TEXT_VARIABLE, Format(u"%02d/%02d/%04d", month, day, year));
}

void CollectSerialNumbers() {
  const std::optional<UINT16> handle = ReadVariableAs<UINT16>(TYPE2_HANDLE_VARIABLE);
  std::array<CHAR8, BOARD_CT_NUMBER_BYTES + 1> ct{};
  if (handle) {
    const PoolString name = Format(u"DmiVar%02x%04x%02x%02x", 2, *handle, 7, 0);
    PoolBuffer value = ReadVariable({name.c_str(), DMI_VARIABLE_GUID});
    if (value)
      ByteView(value)
          .Clip(0, BOARD_CT_NUMBER_BYTES)
          .CopyTo(std::span(reinterpret_cast<UINT8*>(ct.data()), BOARD_CT_NUMBER_BYTES));
  }
  const PoolString ctNumber = AsciiToNewString(AsciiView(ct.data()));
  Publish(STR_BOARD_CT_NUMBER_VALUE, BOARD_CT_NUMBER_VARIABLE, ctNumber);

  const PoolBuffer ids = ReadVariable({u"SystemIds", SYSTEM_IDS_GUID});
  if (!ids || ids.size() < SYSTEM_IDS_RECORD_SIZE) return;
  for (const SYSTEM_IDS_TEXT& field : SYSTEM_IDS_TEXTS) {
    PoolString text = StringFromBytes(ByteView(ids).Clip(field.Offset, field.Bytes));
    SetOwnStringInPackageLanguages(field.Value, text.c_str());
  }
}

void CollectMemoryInfo() {
  const SYSTEM_INFO_RECORD& figures = PostSystemInfo;
  const PoolString line =
      Format(u"%04i MB %s / %i MHz / %s", figures.MemorySizeMb, MemoryTypeName(figures.MemoryType),
             figures.MemorySpeedMhz, figures.DualChannel ? u"Dual Channel" : u"Single Channel");
  Publish(STR_MEMORY_SIZE_VALUE, MEMORY_SIZE_VARIABLE, line);
}

void CollectProcessorInfo() {
  auto* cpu = Locate<CPU_INFO_PROTOCOL>();
  CPU_INFO* info = nullptr;
  if (!cpu || EFI_ERROR(cpu->GetInfo(cpu, 0, &info)) || !info) return;
  const PoolString brand = TrimTrailingBlanks(AsciiToNewString(info->BrandString ? info->BrandString : ""));
  Publish(STR_PROCESSOR_TYPE_VALUE, PROCESSOR_TYPE_VARIABLE, brand);
  Publish(STR_PROCESSOR_SPEED_VALUE, PROCESSOR_SPEED_VARIABLE, Format(u"%d MHz", info->SpeedMhz));
}

void ReadMemoryData() {
  auto* memory = Locate<MEMORY_INFO_PROTOCOL>();
  const PoolBuffer data = ReadVariable(MEMORY_DATA_VARIABLE);
  if (!memory || !data) return;
  SYSTEM_INFO_RECORD& record = PublishedSystemInfo;
  const ByteView all(data);
  // Each DIMM is read only where the variable holds it whole.
  const auto dimm = [&](UINTN channel, UINTN index) {
    return all.Read<MEMORY_DATA_DIMM>(MEMORY_DATA_CHANNEL_BYTES * channel + MEMORY_DATA_DIMM_OFFSET +
                                      sizeof(MEMORY_DATA_DIMM) * index);
  };
  record.MemorySizeMb = 0;
  bool typeFound = false;
  const UINTN channels = std::min<UINTN>(memory->ChannelCount, MEMORY_INFO_CHANNELS);
  for (UINTN channel = 0; channel < channels; ++channel) {
    for (UINTN index = 0; index < memory->DimmCount[channel]; ++index) {
      const auto dimmRecord = dimm(channel, index);
      if (!dimmRecord) break;
      record.MemorySizeMb += dimmRecord->SizeMb;
      if (!typeFound && dimmRecord->SizeMb != 0) {
        record.MemoryType = dimmRecord->Type;
        record.MemorySpeedMhz = dimmRecord->SpeedMhz;
        typeFound = true;
      }
    }
  }
  const auto firstA = dimm(0, 0);
  const auto firstB = dimm(1, 0);
  record.ChannelA = {1, firstA ? firstA->SizeMb : UINT16{0}, NO_MEMORY_SLOT, 0};
  record.ChannelB = {2, firstB ? firstB->SizeMb : UINT16{0}, NO_MEMORY_SLOT, 0};
  record.DualChannel = firstB && firstB->SizeMb != 0 ? 1 : 0;
}

EFI_STATUS PublishSystemInfoVariable() {
  ReadMemoryData();
  SYSTEM_INFO_RECORD& record = PublishedSystemInfo;
  if (auto* cpu = Locate<CPU_INFO_PROTOCOL>()) {
    CPU_INFO* info = nullptr;
    if (!EFI_ERROR(cpu->GetInfo(cpu, 0, &info)) && info) {
      record.Level1CacheKb = record.Level2CacheKb = record.Level3CacheKb = 0;
      for (const CPU_CACHE_DESCRIPTOR* cache = info->Caches; cache && cache->Valid; ++cache) {
        if (cache->Level == 1)
          record.Level1CacheKb += cache->SizeKb;
        else if (cache->Level == 2)
          record.Level2CacheKb = cache->SizeKb;
        else if (cache->Level == 3)
          record.Level3CacheKb = cache->SizeKb;
      }
      record.ThreadCount = record.ThreadCountCopy = info->ThreadCount;
      record.CoreCount = info->ThreadCount == 1 ? 1 : info->ThreadCount / 2;
    }
  }
  return WriteVariable(SYSTEM_INFO_VARIABLE, VARIABLE_BS, BytesOf(record));
}
