#include "boot/legacy.h"

#include "boot/upcalls.h"
#include "support/device_path.h"
#include "support/hardware.h"
#include "support/print.h"
#include "support/protocol.h"

namespace {

constexpr UINTN GROUP_HEADER_SIZE = 6;  // u32 device type, u16 length
constexpr UINTN DEVICE_NAME_CHARACTERS = std::size(BBS_DEVICE_NAME{}.Name);
constexpr UINT16 BEV_DEVICE_TYPE = 6;
constexpr UINT32 TAKEN_GROUP_TYPE = 0xFF;

constinit EFI_LEGACY_BIOS_PROTOCOL* LegacyBios = nullptr;

// The BBS table of the Legacy BIOS, in place.
struct BBS_INFO {
  std::span<BBS_TABLE> Table;
  EFI_STATUS Status = EFI_NOT_FOUND;
};

BBS_INFO GetBbsInfo() {
  EFI_LEGACY_BIOS_PROTOCOL* bios = LocateLegacyBios();
  if (!bios) return {};
  UINT16 hddCount = 0;
  UINT16 bbsCount = 0;
  HDD_INFO* hddInfo = nullptr;
  BBS_TABLE* table = nullptr;
  const EFI_STATUS status = bios->GetBbsInfo(bios, &hddCount, &hddInfo, &bbsCount, &table);
  if (EFI_ERROR(status) || !table) return {.Table = {}, .Status = EFI_ERROR(status) ? status : EFI_NOT_FOUND};
  return {.Table = {table, bbsCount}, .Status = EFI_SUCCESS};
}

const BBS_BBS_DEVICE_PATH* BbsNodeOf(const BOOT_OPTION& option) {
  const EFI_DEVICE_PATH* first = FirstNode(option.FilePath);
  return first ? first->As<BBS_BBS_DEVICE_PATH>() : nullptr;
}

bool IsEnabledEntry(UINT16 entry) { return (entry & LEGACY_ENTRY_DISABLED) != LEGACY_ENTRY_DISABLED; }

// The SATA ports of the board, by the PCI device and function of their controller.
struct SATA_PORT {
  UINT8 LabelIndex;
  UINT8 PrimarySecondary;  // 0xFF: none
  UINT8 SlaveMaster;
};

struct SATA_CONTROLLER {
  UINT8 PciDevice;
  UINT8 PciFunction;
  std::span<const SATA_PORT> Ports;
};

constexpr SATA_PORT FIRST_CONTROLLER_PORTS[] = {
    {0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {4, 0xFF, 0xFF}, {5, 0xFF, 0xFF},
};
constexpr SATA_PORT SECOND_CONTROLLER_PORTS[] = {{4, 0, 0}, {5, 1, 0}};
constexpr SATA_CONTROLLER SATA_CONTROLLERS[] = {
    {0x13, 0, FIRST_CONTROLLER_PORTS},
    {0x13, 0, SECOND_CONTROLLER_PORTS},
};
constexpr const CHAR16* SATA_LABELS[] = {u"SATA0", u"SATA1", u"SATA2", u"SATA3", u"SATA4", u"SATA5"};

// The ASCII description of a BBS entry, from the first megabyte.
PoolAsciiString ReadBbsDescription(const BBS_TABLE& entry) {
  if (entry.DescStringOffset == 0 && entry.DescStringSegment == 0) return {};
  CHAR8 text[DEVICE_NAME_CHARACTERS] = {};
  ReadPhysical(entry.DescriptionAddress(), MutableBytes(reinterpret_cast<UINT8*>(text), sizeof(text) - 1));
  return DuplicateAsciiString(AsciiView(text));
}

void NameDevice(BBS_DEVICE_NAME& device, const BBS_TABLE& entry) {
  const std::span<CHAR16> name(device.Name);
  if (const CHAR16* label = GetSataPortLabel(entry.DeviceHandle())) {
    BufferPrint(name, u"%s", label);
    return;
  }
  const PoolAsciiString description = ReadBbsDescription(entry);
  if (entry.DeviceType == BEV_DEVICE_TYPE) {
    BufferPrint(name, u"%a", description ? description.c_str() : "Unknown");
  } else if (description) {
    BufferPrint(name, u"%a", description.c_str());
  } else if (const CHAR16* type = GetLegacyDeviceTypeString(entry.DeviceType)) {
    BufferPrint(name, u"%a %s", "Unknown", type);
  } else {
    BufferPrint(name, u"%a", "Unknown");
  }
}

// Rebuilds the option's device names from its group and the BBS table.
void NameGroupDevices(BOOT_OPTION& option, const LEGACY_DEV_ORDER_GROUP& group,
                      std::span<const BBS_TABLE> table) {
  option.GroupDevices = PoolArray<BBS_DEVICE_NAME>::Zeroed(group.EntryCount());
  if (!option.GroupDevices) return;
  for (UINTN i = 0; i < group.EntryCount(); ++i) {
    BBS_DEVICE_NAME& device = option.GroupDevices[i];
    device.BbsIndex = static_cast<UINT16>(group.Entry(i) & 0xFF);
    if (device.BbsIndex < table.size()) NameDevice(device, table[device.BbsIndex]);
  }
}

EFI_HANDLE FirstDeviceOf(const LEGACY_DEV_ORDER_GROUP& group, std::span<const BBS_TABLE> table) {
  const UINTN index = group.Entry(0) & 0xFF;
  return index < table.size() ? table[index].DeviceHandle() : nullptr;
}

// The first group of the image that belongs to the option.
std::optional<LEGACY_DEV_ORDER_GROUP> FindOptionGroup(ByteView image, const BOOT_OPTION& option,
                                                      std::span<const BBS_TABLE> table, bool& invalid) {
  const BBS_BBS_DEVICE_PATH* node = BbsNodeOf(option);
  LegacyGroupWalker groups(image);
  while (const auto group = groups.Next()) {
    if (group->EntryCount() == 0 || !node || group->DeviceType != node->DeviceType) continue;
    if (MatchBbsOption(option, FirstDeviceOf(*group, table))) return group;
  }
  invalid = groups.Invalid();
  return std::nullopt;
}

void ResetPriorities(std::span<BBS_TABLE> table) {
  for (BBS_TABLE& entry : table)
    if (entry.BootPriority < BBS_DO_NOT_BOOT_FROM || entry.BootPriority == BBS_UNPRIORITIZED_ENTRY)
      entry.BootPriority = BBS_UNPRIORITIZED_ENTRY;
}

void AssignGroupBbsPriorities(std::span<BBS_TABLE> table, UINT16& next, const BOOT_OPTION& option) {
  const PoolBuffer image = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group) return;
  for (UINTN i = 0; i < std::min<UINTN>(option.GroupDeviceCount, group->EntryCount()); ++i) {
    const UINT16 entry = group->Entry(i);
    if (!IsEnabledEntry(entry) || (entry & 0xFF) >= table.size()) continue;
    BBS_TABLE& bbs = table[entry & 0xFF];
    if (bbs.BootPriority != 0 && bbs.BootPriority != BBS_DO_NOT_BOOT_FROM) bbs.BootPriority = next++;
  }
}

// The chosen device boots first, then the devices after it, then, from the second pass, those before it.
void AssignBbsPriorities(std::span<BBS_TABLE> table, const BOOT_OPTION& chosen, UINT16 start) {
  const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  const PoolBuffer image = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  UINT16 next = start;
  bool passed = false;
  UINTN first = 0;
  while (first < order.size() && order[first] != chosen.OptionNumber) ++first;
  for (int pass = 0; pass < 2; ++pass) {
    for (UINTN i = pass == 0 ? first : 0; i < order.size(); ++i) {
      const BOOT_OPTION* option = FindBootOption(order[i]);
      if (!option || !option->IsActive() || !option->IsLegacy()) continue;
      const auto group = ReadLegacyGroup(image, option->GroupOffset);
      if (!group) continue;
      for (UINTN k = 0; k < std::min<UINTN>(option->GroupDeviceCount, group->EntryCount()); ++k) {
        const UINT16 entry = group->Entry(k);
        if (!IsEnabledEntry(entry) || (entry & 0xFF) >= table.size()) continue;
        BBS_TABLE& bbs = table[entry & 0xFF];
        if (bbs.BootPriority == 0) passed = true;
        if (passed &&
            (bbs.BootPriority == BBS_DO_NOT_BOOT_FROM || bbs.BootPriority == BBS_UNPRIORITIZED_ENTRY)) {
          bbs.BootPriority = next++;
        }
      }
    }
  }
}

}  // namespace

std::optional<LEGACY_DEV_ORDER_GROUP> ReadLegacyGroup(ByteView image, UINTN offset) {
  const auto type = image.Read<UINT32>(offset);
  const auto length = image.Read<UINT16>(offset + 4);
  if (!type || !length || *length == 0 || *length >= image.size()) return std::nullopt;
  // The length counts itself: 2 + 2 x n.
  const auto entries = image.Slice(offset + GROUP_HEADER_SIZE, *length - sizeof(UINT16));
  if (!entries || *length < sizeof(UINT16)) return std::nullopt;
  return LEGACY_DEV_ORDER_GROUP{
      .Offset = offset,
      .DeviceType = *type,
      .EntryBytes = {entries->data(), entries->size() & ~UINTN{1}},
  };
}

std::optional<LEGACY_DEV_ORDER_GROUP> LegacyGroupWalker::Next() {
  if (invalid_ || offset_ >= image_.size()) return std::nullopt;
  auto group = ReadLegacyGroup(image_, offset_);
  if (!group) {
    invalid_ = true;
    return std::nullopt;
  }
  offset_ = group->End();
  return group;
}

EFI_LEGACY_BIOS_PROTOCOL* LocateLegacyBios() {
  if (!LegacyBios) LegacyBios = Locate<EFI_LEGACY_BIOS_PROTOCOL>();
  return LegacyBios;
}

bool MatchBbsOption(const BOOT_OPTION& option, EFI_HANDLE device) {
  const PoolBuffer variable =
      ReadVariable({FixedString<9>(u"Boot%04X", option.OptionNumber).c_str(), EFI_GLOBAL_VARIABLE});
  const auto stored = ParseLoadOption(variable);
  if (!stored) return false;
  const UINTN firstPathSize = GetDevicePathSize(stored->FilePath);
  if (stored->FilePath.size() == firstPathSize) return true;
  const ByteView second = stored->FilePath.Clip(firstPathSize);
  const ByteView devicePath = GetHandleDevicePath(device);
  if (devicePath.empty()) return true;
  return GetDevicePathSize(second) == devicePath.size() && second.Clip(0, devicePath.size()) == devicePath;
}

void FixUpLegacyDevOrder() {
  const BBS_INFO bbs = GetBbsInfo();
  if (!LocateLegacyBios() || EFI_ERROR(bbs.Status)) return;
  UINT16 groupCount = 0;
  PoolBuffer oldImage = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  if (oldImage && order) {
    PoolBuffer newImage;
    PoolArray<UINT16> newOrder;
    if (EFI_ERROR(newImage.Reserve(oldImage.size() + 1)) || EFI_ERROR(newOrder.Reserve(order.size() + 1)))
      return;
    for (UINT16 number : order) {
      BOOT_OPTION* option = FindBootOption(number);
      if (!option) continue;
      if (!option->IsLegacy()) {
        newOrder.Append(number);
        continue;
      }
      bool invalid = false;
      const auto group = FindOptionGroup(oldImage, *option, bbs.Table, invalid);
      if (invalid) return;  // a damaged image is left as it is
      if (!group) continue;
      newOrder.Append(number);
      option->GroupOffset = newImage.size();
      option->GroupDeviceCount = static_cast<UINT16>(group->EntryCount());
      newImage.AppendAll(ByteView(oldImage).Clip(group->Offset, group->End() - group->Offset));
      NameGroupDevices(*option, *group, bbs.Table);
      StoreAt(MutableBytes(oldImage.data(), oldImage.size()), group->Offset, TAKEN_GROUP_TYPE);
      groupCount += 1;
    }
    WriteVariable(LEGACY_DEV_ORDER_VARIABLE, VARIABLE_NV_BS_RT, newImage);
    WriteVariable(BOOT_ORDER_VARIABLE, VARIABLE_NV_BS_RT, ElementBytes(newOrder));
  }
  WriteVariable(LEGACY_DEV_VARIABLE, VARIABLE_BS, BytesOf(groupCount));
  const UINT16 noGroup = 0;
  WriteVariable(LEGACY_GROUP_VARIABLE, VARIABLE_BS, BytesOf(noGroup));
}

void RebuildLegacyDevOrder(PoolBuffer& image) {
  const BBS_INFO bbs = GetBbsInfo();
  if (EFI_ERROR(bbs.Status)) return;
  const PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  PoolBuffer rebuilt;
  if (EFI_ERROR(rebuilt.Reserve(image.size() + 1))) return;
  for (UINT16 number : order) {
    BOOT_OPTION* option = FindBootOption(number);
    if (!option) return;
    if (!option->IsLegacy()) continue;
    bool invalid = false;
    const auto group = FindOptionGroup(image, *option, bbs.Table, invalid);
    if (invalid) return;
    if (!group) continue;
    option->GroupOffset = rebuilt.size();
    rebuilt.AppendAll(ByteView(image).Clip(group->Offset, group->End() - group->Offset));
  }
  rebuilt.Resize(image.size());
  image = std::move(rebuilt);
  const PoolBuffer stored = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  if (stored && ByteView(stored) != ByteView(image)) NotifyProtocolListeners(BOOT_ORDER_CHANGED_SIGNAL);
}

void SetBbsPriorities(const BOOT_OPTION& option, const UINT16* orderEntry, UINTN remaining) {
  const BBS_INFO bbs = GetBbsInfo();
  if (EFI_ERROR(bbs.Status)) return;
  ResetPriorities(bbs.Table);
  UINT16 next = 0;
  if (!orderEntry) {
    if (option.IsLegacy()) AssignGroupBbsPriorities(bbs.Table, next, option);
    return;
  }
  for (UINT16 number : std::span<const UINT16>(orderEntry, remaining)) {
    const BOOT_OPTION* entry = FindBootOption(number);
    if (entry && entry->IsActive() && entry->IsLegacy()) AssignGroupBbsPriorities(bbs.Table, next, *entry);
  }
}

EFI_STATUS PrioritizeLegacyDevice(const BOOT_OPTION& option, UINTN deviceIndex) {
  const BBS_INFO bbs = GetBbsInfo();
  if (EFI_ERROR(bbs.Status)) return bbs.Status;
  ResetPriorities(bbs.Table);
  const BBS_DEVICE_NAME* device = option.GroupDevices.At(deviceIndex);
  if (device && device->BbsIndex < bbs.Table.size()) bbs.Table[device->BbsIndex].BootPriority = 0;
  AssignBbsPriorities(bbs.Table, option, 1);
  return bbs.Status;
}

const CHAR16* GetLegacyDeviceName(const BOOT_OPTION& option) {
  const PoolBuffer image = GetSetupVariable(BOOT_VARIABLE_LEGACY_DEV_ORDER);
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group || group->EntryCount() == 0) return nullptr;
  const UINT16 first = group->Entry(0);
  if (first == DisabledBootOption) return u"Disabled in BBS Order";
  for (const BBS_DEVICE_NAME& device : option.GroupDevices)
    if (device.BbsIndex == first) return device.Name;
  return option.Description.c_str();
}

UINT16 StepLegacyGroupValue(const BOOT_OPTION& option, ByteView image, UINTN offset, bool previous,
                            UINT16 value) {
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group || offset < option.GroupOffset + GROUP_HEADER_SIZE) return value;
  const UINTN position = (offset - option.GroupOffset - GROUP_HEADER_SIZE) / sizeof(UINT16);
  if (position >= group->EntryCount()) return value;
  if (group->Entry(position) == DisabledBootOption) return DisabledBootOption;
  if (previous) return group->Entry(position == 0 ? 0 : position - 1);
  if (position + 1 == group->EntryCount() || group->Entry(position + 1) == DisabledBootOption) return value;
  return group->Entry(position + 1);
}

void StoreLegacyGroupValue(const BOOT_OPTION& option, MutableBytes image, UINTN offset, UINT16 newValue) {
  const auto group = ReadLegacyGroup(image, option.GroupOffset);
  if (!group || offset < option.GroupOffset + GROUP_HEADER_SIZE) return;
  const UINTN count = group->EntryCount();
  const UINTN position = (offset - option.GroupOffset - GROUP_HEADER_SIZE) / sizeof(UINT16);
  if (position >= count) return;
  const auto entries =
      std::span(reinterpret_cast<UINT16*>(image.data() + option.GroupOffset + GROUP_HEADER_SIZE), count);
  const UINT16 old = entries[position];
  if (newValue == old) return;
  const auto found = std::find(entries.begin(), entries.end(), newValue);
  if (newValue == DisabledBootOption) {
    std::move(entries.begin() + position + 1, entries.end(), entries.begin() + position);
    entries.back() = DisabledBootOption;
  } else if (old == DisabledBootOption) {
    const auto marker = std::find(entries.begin(), entries.end(), DisabledBootOption);
    if (found == entries.end()) {
      *marker = newValue;
    } else if (found > marker) {
      std::iter_swap(found, marker);  // a device behind a disabled slot takes the first one
    } else {
      std::move(found + 1, marker, found);
      *(marker - 1) = newValue;
    }
  } else if (found != entries.end()) {
    *found = old;
    entries[position] = newValue;
  } else {
    entries[position] = newValue;
  }
}

UINT8 GetSataPortIndex(EFI_HANDLE handle) {
  const ByteView path = GetHandleDevicePath(handle);
  const SATA_CONTROLLER* controller = nullptr;
  for (const EFI_DEVICE_PATH& node : Nodes(path)) {
    if (!controller) {
      const auto* pci = node.As<PCI_DEVICE_PATH>();
      if (!pci) continue;
      for (const SATA_CONTROLLER& row : SATA_CONTROLLERS) {
        if (row.PciDevice == pci->Device && row.PciFunction == pci->Function) {
          controller = &row;
          break;
        }
      }
      continue;
    }
    if (const auto* atapi = node.As<ATAPI_DEVICE_PATH>()) {
      for (const SATA_PORT& port : controller->Ports)
        if (port.PrimarySecondary == atapi->PrimarySecondary && port.SlaveMaster == atapi->SlaveMaster)
          return port.LabelIndex;
    } else if (const auto* sata = node.As<SATA_DEVICE_PATH>()) {
      if (sata->HBAPortNumber < controller->Ports.size())
        return controller->Ports[sata->HBAPortNumber].LabelIndex;
      return 0xFF;
    }
  }
  return 0xFF;
}

const CHAR16* GetSataPortLabel(EFI_HANDLE handle) {
  const UINT8 index = GetSataPortIndex(handle);
  return index < std::size(SATA_LABELS) ? SATA_LABELS[index] : nullptr;
}
