#include "boot/load_options.h"

#include "boot/keys.h"
#include "boot/launch.h"
#include "boot/legacy.h"
#include "boot/upcalls.h"
#include "support/device_path.h"
#include "support/language.h"
#include "support/print.h"
#include "uefi/services.h"

constinit PoolArray<BOOT_OPTION> BootOptions;
constinit PoolArray<BOOT_OPTION> DriverOptions;
constinit UINT16 DisabledBootOption = 0xFFFF;
constinit UINT16 DisabledDriverOption = 0xFFFF;
constinit UINT16 BootNowResumeOption = 0xFFFF;

namespace {

constexpr UINTN TABLE_GROWTH = 10;
constexpr UINT32 PLATFORM_BOOT_FLOW = 7;

constexpr const CHAR16* BOOT_PATTERN = u"boot[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
constexpr const CHAR16* DRIVER_PATTERN = u"Driver[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";
constexpr const CHAR16* KEY_PATTERN = u"Key[0-9a-f][0-9a-f][0-9a-f][0-9a-f]";

// "Boot####" or "Driver####".
using OptionName = FixedString<11>;

OptionName NameOf(const CHAR16* prefix, UINT16 number) { return OptionName(u"%s%04X", prefix, number); }

VARIABLE_ID BootVariable(const OptionName& name) { return {name.c_str(), EFI_GLOBAL_VARIABLE}; }

BOOT_OPTION* FindIn(PoolArray<BOOT_OPTION>& table, UINT16 number) {
  for (BOOT_OPTION& option : table)
    if (option.OptionNumber == number) return &option;
  return nullptr;
}

UINT16 FirstFreeNumberFromTop(const PoolArray<BOOT_OPTION>& table) {
  UINT16 candidate = 0xFFFF;
  const auto taken = [&](UINT16 number) {
    return std::any_of(table.begin(), table.end(),
                       [&](const BOOT_OPTION& o) { return o.OptionNumber == number; });
  };
  while (candidate != 0 && taken(candidate)) --candidate;
  return candidate;
}

// Reads one Boot#### or Driver#### into the table. A name seen before under another vendor GUID reads
// the same global variable, so it gives no second record.
EFI_STATUS AddLoadOption(PoolArray<BOOT_OPTION>& table, const CHAR16* prefix, UINT16 number) {
  if (FindIn(table, number)) return EFI_SUCCESS;
  const OptionName name = NameOf(prefix, number);
  PoolBuffer variable;
  // An option that cannot be read is left out, but one that cannot be read for lack of pool fails the
  // whole: the orders are put right from the table afterwards, and would lose it.
  const EFI_STATUS status = ReadVariableInto(BootVariable(name), variable);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status) || !variable) return EFI_SUCCESS;
  const auto parsed = ParseLoadOption(variable);
  if (!parsed) return EFI_SUCCESS;
  if (table.size() % TABLE_GROWTH == 0 && EFI_ERROR(table.Reserve(table.size() + TABLE_GROWTH))) {
    return EFI_UNSUPPORTED;
  }
  BOOT_OPTION option;
  option.OptionNumber = number;
  option.Attributes = parsed->Attributes;
  option.Description = DuplicateString(parsed->Description);
  option.FilePath = PoolBuffer::CopyOf(parsed->FilePath);
  if (!parsed->OptionalData.empty()) option.OptionalData = PoolBuffer::CopyOf(parsed->OptionalData);
  if (!option.Description || !option.FilePath) return EFI_UNSUPPORTED;
  return EFI_ERROR(table.Append(std::move(option))) ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

EFI_STATUS ClassifyName(EFI_UNICODE_COLLATION_PROTOCOL* collation, StringView name) {
  const auto matches = [&](const CHAR16* pattern) {
    return collation->MetaiMatch(collation, name.data(), pattern) != 0;
  };
  switch ((name.size() + 1) * sizeof(CHAR16)) {
    case 18:
    case 22:
      if (matches(BOOT_PATTERN)) {
        if (const auto number = OptionNumberOf(name, 4)) return AddLoadOption(BootOptions, u"Boot", *number);
      } else if (matches(DRIVER_PATTERN)) {
        if (const auto number = OptionNumberOf(name, 6))
          return AddLoadOption(DriverOptions, u"Driver", *number);
      }
      return EFI_SUCCESS;
    case 16:
      if (matches(KEY_PATTERN)) AddBootHotKey(name.data());
      return EFI_SUCCESS;
    default: return EFI_SUCCESS;
  }
}

bool InPlatformBootMode() {
  const auto flow = ReadVariableAs<UINT32>(BOOT_FLOW_VARIABLE);
  return flow && *flow == PLATFORM_BOOT_FLOW;
}

// The numbers of an order variable, each kept once; none when it is not stored. Out of pool it fails,
// and the caller leaves the stored order alone rather than rewrite it from what it could not read.
EFI_STATUS ReadOrder(const VARIABLE_ID& id, PoolArray<UINT16>& order) {
  order.Reset();
  PoolBuffer bytes;
  const EFI_STATUS status = ReadVariableInto(id, bytes);
  if (status == EFI_NOT_FOUND) return EFI_SUCCESS;
  TRY(status);
  const PoolArray<UINT16> stored = ArrayFromBytes<UINT16>(bytes);
  if (stored.size() != bytes.size() / sizeof(UINT16)) return EFI_OUT_OF_RESOURCES;
  TRY(order.Reserve(std::max<UINTN>(stored.size(), 1)));
  for (UINT16 number : stored)
    if (!order.Contains(number)) order.Append(number);
  return EFI_SUCCESS;
}

void DeleteBootVariable(UINT16 number) { DeleteVariable(BootVariable(NameOf(u"Boot", number))); }

constexpr StringView WINDOWS_BOOT_MANAGER = u"Windows Boot Manager";

// The cached BootOrder with every option once: the active ones in their order, then every other record
// in table order.
PoolArray<UINT16> BuildBootNowOrder() {
  const PoolArray<UINT16> cached = ArrayFromBytes<UINT16>(GetSetupVariable(BOOT_VARIABLE_BOOT_ORDER));
  if (!cached) return {};
  PoolArray<UINT16> order;
  order.Reserve(BootOptions.size() + 1);
  for (UINTN i = 0; i < std::min(cached.size(), BootOptions.size()); ++i) {
    const UINT16 number = cached[i];
    if (number != DisabledBootOption && !order.Contains(number)) order.Append(number);
  }
  for (const BOOT_OPTION& option : BootOptions)
    if (!order.Contains(option.OptionNumber)) order.Append(option.OptionNumber);
  return order;
}

// One boot-now entry: a plain option, or one device of a legacy option.
struct BOOT_NOW_ENTRY {
  BOOT_OPTION* Option;
  UINT16 DeviceIndex;
};

UINT16 EntryCountOf(const BOOT_OPTION& option) { return option.IsLegacy() ? option.GroupDeviceCount : 1; }

std::optional<BOOT_NOW_ENTRY> FindBootNowEntry(UINT16 index, bool useOrder, bool* lastHadNoRecord = nullptr) {
  UINTN first = 0;
  const auto visit = [&](BOOT_OPTION& option) -> std::optional<BOOT_NOW_ENTRY> {
    const UINT16 count = EntryCountOf(option);
    if (index >= first && index < first + count)
      return BOOT_NOW_ENTRY{&option, static_cast<UINT16>(index - first)};
    first += count;
    return std::nullopt;
  };
  if (!useOrder) {
    for (BOOT_OPTION& option : BootOptions)
      if (auto entry = visit(option)) return entry;
    return std::nullopt;
  }
  for (UINT16 number : BuildBootNowOrder()) {
    BOOT_OPTION* option = FindBootOption(number);
    if (lastHadNoRecord) *lastHadNoRecord = option == nullptr;
    if (!option) continue;
    if (auto entry = visit(*option)) return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<UINT16> OptionNumberOf(StringView name, UINTN prefixLength) {
  if (name.size() != prefixLength + 4) return std::nullopt;
  UINT16 number = 0;
  for (CHAR16 c : name.substr(prefixLength)) {
    const auto digit = HexDigitValue(c);
    if (!digit) return std::nullopt;
    number = static_cast<UINT16>(number << 4 | *digit);
  }
  return number;
}

std::optional<LOAD_OPTION_VIEW> ParseLoadOption(ByteView variable) {
  constexpr UINTN DESCRIPTION_OFFSET = 6;
  const auto attributes = variable.Read<UINT32>(0);
  const auto pathLength = variable.Read<UINT16>(4);
  if (!attributes || !pathLength || reinterpret_cast<UINTN>(variable.data()) % alignof(CHAR16) != 0) {
    return std::nullopt;
  }
  UINTN end = DESCRIPTION_OFFSET;
  for (;; end += sizeof(CHAR16)) {
    const auto character = variable.Read<CHAR16>(end);
    if (!character) return std::nullopt;
    if (*character == 0) break;
  }
  const UINTN pathOffset = end + sizeof(CHAR16);
  const auto path = variable.Slice(pathOffset, *pathLength);
  if (!path) return std::nullopt;
  const auto* description = reinterpret_cast<const CHAR16*>(variable.data() + DESCRIPTION_OFFSET);
  return LOAD_OPTION_VIEW{
      .Attributes = *attributes,
      .Description = StringView(description, (end - DESCRIPTION_OFFSET) / sizeof(CHAR16)),
      .FilePath = *path,
      .OptionalData = variable.Clip(pathOffset + *pathLength),
  };
}

bool BOOT_OPTION::IsLegacy() const {
  const EFI_DEVICE_PATH* first = FirstNode(FilePath);
  return first && first->Is(BBS_DEVICE_PATH, BBS_BBS_DP);
}

BOOT_OPTION* FindBootOption(UINT16 number) { return FindIn(BootOptions, number); }
BOOT_OPTION* FindDriverOption(UINT16 number) { return FindIn(DriverOptions, number); }

const CHAR16* GetBootOptionDisplayName(const BOOT_OPTION& option) {
  if (option.IsLegacy()) return GetLegacyDeviceName(option);
  return option.Description.c_str();
}

EFI_STATUS EnumerateLoadOptions() {
  DisabledBootOption = DisabledDriverOption = 0xFFFF;
  BootOptions.Reset();
  DriverOptions.Reset();
  EFI_UNICODE_COLLATION_PROTOCOL* collation = LocateUnicodeCollation();
  if (!collation) return EFI_NOT_FOUND;
  BootHotKeys.Reset();

  EFI_STATUS status = EFI_SUCCESS;
  const bool platformBoot = InPlatformBootMode();
  if (platformBoot) {
    // Only the option that the platform boots is read.
    const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(GetSetupVariable(BOOT_VARIABLE_BOOT_ORDER));
    if (!order.empty()) status = AddLoadOption(BootOptions, u"Boot", order[0]);
  } else {
    VariableWalker names;
    while (names.Next() && !EFI_ERROR(status)) status = ClassifyName(collation, names.Id().Name);
    // A walk that ended early has not seen every option.
    if (!EFI_ERROR(status)) status = names.Status();
  }
  if (EFI_ERROR(status)) return status;

  DisabledBootOption = FirstFreeNumberFromTop(BootOptions);
  DisabledDriverOption = FirstFreeNumberFromTop(DriverOptions);
  if (!platformBoot) {
    FixUpBootOrder();
    FixUpDriverOrder();
  }
  return EFI_SUCCESS;
}

void MoveHiddenOptionsLast(bool driver, std::span<UINT16> order) {
  const auto isHidden = [driver](UINT16 number) {
    const BOOT_OPTION* option = driver ? FindDriverOption(number) : FindBootOption(number);
    return option && option->IsHidden();
  };
  if (order.size() < 2) return;
  for (UINTN i = 0; i + 1 < order.size(); ++i) {
    if (!isHidden(order[i])) continue;
    for (UINTN k = i + 1; k < order.size(); ++k) {
      if (!isHidden(order[k])) {
        std::swap(order[i], order[k]);
        break;
      }
    }
  }
}

void FixUpBootOrder() {
  PoolArray<UINT16> stored;
  if (EFI_ERROR(ReadOrder(BOOT_ORDER_VARIABLE, stored))) return;
  PoolArray<UINT16> order;
  if (EFI_ERROR(order.Reserve(BootOptions.size() + 1))) return;
  for (UINT16 number : stored)
    if (FindBootOption(number)) order.Append(number);
  for (const BOOT_OPTION& option : BootOptions)
    if (option.IsActive() && !stored.Contains(option.OptionNumber)) order.Append(option.OptionNumber);
  MoveHiddenOptionsLast(false, {order.data(), order.size()});

  if (!order.empty()) {
    const BOOT_OPTION* last = FindBootOption(order.back());
    if (last && last->Description == WINDOWS_BOOT_MANAGER) {
      DeleteBootVariable(last->OptionNumber);
      order.Resize(order.size() - 1);
    }
  }
  // An option the new order does not hold is inactive and was not listed: it goes, with its variable.
  BootOptions.EraseIf([&](const BOOT_OPTION& option) {
    if (order.Contains(option.OptionNumber)) return false;
    DeleteBootVariable(option.OptionNumber);
    return true;
  });

  WriteVariable(BOOT_ORDER_VARIABLE, VARIABLE_NV_BS_RT, ElementBytes(order));
  FixUpLegacyDevOrder();
  ReloadCachedVariable(BOOT_VARIABLE_BOOT_ORDER);
  ReloadCachedVariable(BOOT_VARIABLE_LEGACY_DEV_ORDER);
  const auto count = static_cast<UINT16>(BootOptions.size());
  WriteVariable(BOOT_MANAGER_VARIABLE, VARIABLE_BS, BytesOf(count));
  const UINT16 entries = CountBootNowEntries();
  WriteVariable(BOOT_NOW_COUNT_VARIABLE, VARIABLE_BS, BytesOf(entries));
}

void FixUpDriverOrder() {
  PoolArray<UINT16> stored;
  if (EFI_ERROR(ReadOrder(DRIVER_ORDER_VARIABLE, stored))) return;
  PoolArray<UINT16> order;
  if (EFI_ERROR(order.Reserve(DriverOptions.size() + 1))) return;
  for (UINT16 number : stored) {
    const BOOT_OPTION* option = FindDriverOption(number);
    if (option && option->IsActive()) order.Append(number);
  }
  for (const BOOT_OPTION& option : DriverOptions)
    if (option.IsActive() && !order.Contains(option.OptionNumber)) order.Append(option.OptionNumber);
  for (const BOOT_OPTION& option : DriverOptions)
    if (!option.IsActive()) order.Append(option.OptionNumber);
  MoveHiddenOptionsLast(true, {order.data(), order.size()});

  WriteVariable(DRIVER_ORDER_VARIABLE, VARIABLE_NV_BS_RT, ElementBytes(order));
  const auto count = static_cast<UINT16>(DriverOptions.size());
  WriteVariable(DRIVER_MANAGER_VARIABLE, VARIABLE_BS, BytesOf(count));
  ReloadCachedVariable(BOOT_VARIABLE_DRIVER_ORDER);
}

UINT16 CountBootNowEntries() {
  UINTN count = 0;
  for (const BOOT_OPTION& option : BootOptions) count += EntryCountOf(option);
  return static_cast<UINT16>(count);
}

const CHAR16* GetBootNowEntryName(UINT16 index, bool useOrder) {
  const auto entry = FindBootNowEntry(index, useOrder);
  if (!entry || entry->Option->IsHidden()) return nullptr;
  if (!entry->Option->IsLegacy()) return entry->Option->Description.c_str();
  const BBS_DEVICE_NAME* device = entry->Option->GroupDevices.At(entry->DeviceIndex);
  return device ? device->Name : nullptr;
}

bool IsBootOptionOff(const BOOT_OPTION& option, bool byOrder) {
  if (!byOrder) return !option.IsActive();
  const PoolArray<UINT16> cached = ArrayFromBytes<UINT16>(GetSetupVariable(BOOT_VARIABLE_BOOT_ORDER));
  const auto listed = std::span<const UINT16>(cached.data(), std::min(cached.size(), BootOptions.size()));
  return std::find(listed.begin(), listed.end(), option.OptionNumber) == listed.end();
}

bool IsLegacyDeviceOff(const BOOT_OPTION& option, UINT16 deviceIndex, bool byOrder) {
  if (IsBootOptionOff(option, byOrder)) return true;
  const PoolBuffer image = GetSetupVariable(BOOT_VARIABLE_LEGACY_DEV_ORDER);
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group) return true;
  if (!byOrder) return deviceIndex < group->EntryCount() && group->Entry(deviceIndex) == DisabledBootOption;
  const BBS_DEVICE_NAME* device = option.GroupDevices.At(deviceIndex);
  if (!device) return true;
  for (UINTN i = 0; i < std::min<UINTN>(group->EntryCount(), option.GroupDeviceCount); ++i)
    if (group->Entry(i) == device->BbsIndex) return false;
  return true;
}

bool IsBootNowEntryDisabled(UINT16 index, bool useOrder, bool byOrder) {
  const auto entry = FindBootNowEntry(index, useOrder);
  if (!entry) return false;
  if (!entry->Option->IsLegacy()) return IsBootOptionOff(*entry->Option, byOrder);
  return IsLegacyDeviceOff(*entry->Option, entry->DeviceIndex, byOrder);
}

EFI_STATUS BootBootNowEntry(UINT16 index) {
  InvokeBeforeBootNowBootHook();
  bool lastHadNoRecord = false;
  const auto entry = FindBootNowEntry(index, true, &lastHadNoRecord);
  if (!entry) return lastHadNoRecord ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  const BOOT_OPTION& option = *entry->Option;
  if (option.IsLegacy()) {
    if (EFI_ERROR(PrioritizeLegacyDevice(option, entry->DeviceIndex))) return EFI_UNSUPPORTED;
  } else {
    BootNowResumeOption = option.OptionNumber;
  }
  WriteVariable(BOOT_CURRENT_VARIABLE, VARIABLE_BS_RT, BytesOf(option.OptionNumber));
  const EFI_STATUS status = LaunchDevicePath(option.FilePath, option.OptionalData, true);
  DeleteVariable(BOOT_CURRENT_VARIABLE);
  return status;
}
