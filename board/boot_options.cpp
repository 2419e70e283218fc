// Boot options for the machine's devices: every bootable disk and network card gets a Boot#### when no
// option names it yet. New options go behind the user's order, which stays as it is.
//
// The firmware's own menu entry (an application in its volume) and its hot keys (Key0000, Key0001) lead
// to the firmware's menus, which this board replaces, so they are cleared away first.
#include "board/board.h"
#include "boot/launch.h"
#include "boot/load_options.h"
#include "support/device_path.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/media.h"

namespace {

// Network cards boot through the load-file protocol of their driver.
struct EFI_LOAD_FILE_PROTOCOL {
  static constexpr EFI_GUID Guid = "56EC3091-954C-11D2-8E3F-00A0C969723B"_guid;
};

constexpr UINT16 FIRMWARE_HOT_KEYS[] = {0x0000, 0x0001};

using OptionName = FixedString<9>;

OptionName BootName(UINT16 number) { return OptionName(u"Boot%04X", number); }

bool PathStartsWith(ByteView path, ByteView prefix) {
  const UINTN prefixSize = GetDevicePathSize(prefix);
  if (prefixSize < sizeof(EFI_DEVICE_PATH)) return false;
  const UINTN nodes = prefixSize - sizeof(EFI_DEVICE_PATH);  // without the end node
  return path.size() >= nodes && path.Clip(0, nodes) == prefix.Clip(0, nodes);
}

// The firmware's own applications live in its volumes.
bool IsFirmwareApplication(ByteView path) { return FindNode(path, MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_FILE_DP); }

// The number of a Boot#### variable.
std::optional<UINT16> BootOptionNumber(const VARIABLE_ID& id) {
  const StringView name = id.Name;
  if (!(id.Guid == EFI_GLOBAL_VARIABLE) || name.substr(0, 4) != u"Boot") return std::nullopt;
  return OptionNumberOf(name, 4);
}

// The firmware makes its menu an application option, and makes it again under the next free number
// whenever it finds it missing; the shell and other firmware files that boot stay.
bool IsFirmwareMenu(ByteView variable) {
  const auto option = ParseLoadOption(variable);
  return option && (option->Attributes & LOAD_OPTION_CATEGORY_MASK) == LOAD_OPTION_CATEGORY_APP &&
         IsFirmwareApplication(option->FilePath);
}

void ClearFirmwareMenu() {
  PoolArray<UINT16> menus;
  VariableWalker names;
  while (names.Next()) {
    const auto number = BootOptionNumber(names.Id());
    if (number && IsFirmwareMenu(ReadVariable(names.Id()))) menus.Append(*number);
  }
  // Deleted after the walk: the store's order of names may change under a deletion.
  for (UINT16 number : menus) DeleteVariable({BootName(number).c_str(), EFI_GLOBAL_VARIABLE});
  PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  const UINTN before = order.size();
  order.EraseIf([&](UINT16 number) { return menus.Contains(number); });
  if (order.size() != before) WriteVariable(BOOT_ORDER_VARIABLE, VARIABLE_NV_BS_RT, ElementBytes(order));
  for (UINT16 key : FIRMWARE_HOT_KEYS)
    DeleteVariable({OptionName(u"Key%04X", key).c_str(), EFI_GLOBAL_VARIABLE});
}

// The paths of every Boot#### there is, and the numbers they use.
struct EXISTING_OPTIONS {
  PoolArray<PoolBuffer> Paths;
  PoolArray<UINT16> Numbers;
};

EXISTING_OPTIONS ReadExistingOptions() {
  EXISTING_OPTIONS existing;
  VariableWalker names;
  while (names.Next()) {
    const VARIABLE_ID id = names.Id();
    const auto number = BootOptionNumber(id);
    if (!number) continue;
    const PoolBuffer variable = ReadVariable(id);
    const auto option = ParseLoadOption(variable);
    if (!option) continue;
    existing.Numbers.Append(*number);
    existing.Paths.Append(PoolBuffer::CopyOf(option->FilePath));
  }
  return existing;
}

// A short-form path names the partition by its signature, wherever the disk sits.
bool NamesPartitionOf(ByteView optionPath, EFI_HANDLE disk) {
  const EFI_DEVICE_PATH* first = FirstNode(optionPath);
  const auto* wanted = first ? first->As<HARDDRIVE_DEVICE_PATH>() : nullptr;
  if (!wanted) return false;
  const ByteView diskPath = GetHandleDevicePath(disk);
  for (EFI_HANDLE handle : HandlesWith<EFI_BLOCK_IO_PROTOCOL>()) {
    const ByteView path = GetHandleDevicePath(handle);
    const EFI_DEVICE_PATH* last = LastNode(path);
    const auto* partition = last ? last->As<HARDDRIVE_DEVICE_PATH>() : nullptr;
    if (partition && PathStartsWith(path, diskPath) && partition->SignatureType == wanted->SignatureType &&
        partition->Signature == wanted->Signature && partition->PartitionNumber == wanted->PartitionNumber) {
      return true;
    }
  }
  return false;
}

bool HasOption(const EXISTING_OPTIONS& existing, EFI_HANDLE device) {
  const ByteView devicePath = GetHandleDevicePath(device);
  for (const PoolBuffer& path : existing.Paths)
    if (PathStartsWith(path, devicePath) || NamesPartitionOf(path, device)) return true;
  return false;
}

bool HoldsBootFile(EFI_HANDLE fileSystem) {
  auto* volume = ProtocolOn<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(fileSystem);
  EFI_FILE_PROTOCOL* root = nullptr;
  if (!volume || EFI_ERROR(volume->OpenVolume(volume, &root))) return false;
  EFI_FILE_PROTOCOL* file = nullptr;
  const bool found =
      !EFI_ERROR(root->Open(root, &file, REMOVABLE_MEDIA_BOOT_FILE.data(), EFI_FILE_MODE_READ, 0));
  if (found) file->Close(file);
  root->Close(root);
  return found;
}

// A disk whose partitions hold the removable-media boot file.
bool IsBootableDisk(EFI_HANDLE disk) {
  auto* blockIo = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(disk);
  if (!blockIo || !blockIo->Media || blockIo->Media->LogicalPartition || !blockIo->Media->MediaPresent)
    return false;
  const ByteView diskPath = GetHandleDevicePath(disk);
  if (diskPath.empty()) return false;
  for (EFI_HANDLE fileSystem : HandlesWith<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>())
    if (PathStartsWith(GetHandleDevicePath(fileSystem), diskPath) && HoldsBootFile(fileSystem)) return true;
  return false;
}

bool IsNetworkCard(EFI_HANDLE handle) {
  return FindNode(GetHandleDevicePath(handle), MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP) != nullptr;
}

UINT16 FreeOptionNumber(EXISTING_OPTIONS& existing) {
  UINT16 number = 0;
  while (existing.Numbers.Contains(number)) ++number;
  existing.Numbers.Append(number);
  return number;
}

EFI_STATUS AddOption(EXISTING_OPTIONS& existing, EFI_HANDLE device, const CHAR16* description) {
  const ByteView path = GetHandleDevicePath(device);
  const StringView text(description);
  PoolBuffer option;
  const UINT32 attributes = LOAD_OPTION_ACTIVE;
  const auto pathLength = static_cast<UINT16>(GetDevicePathSize(path));
  TRY(option.AppendAll(BytesOf(attributes)));
  TRY(option.AppendAll(BytesOf(pathLength)));
  TRY(option.AppendAll(ByteView(text.data(), (text.size() + 1) * sizeof(CHAR16))));
  TRY(option.AppendAll(path.Clip(0, pathLength)));

  const UINT16 number = FreeOptionNumber(existing);
  TRY(WriteVariable({BootName(number).c_str(), EFI_GLOBAL_VARIABLE}, VARIABLE_NV_BS_RT, option));
  existing.Paths.Append(PoolBuffer::CopyOf(path));
  PoolArray<UINT16> order = ArrayFromBytes<UINT16>(ReadVariable(BOOT_ORDER_VARIABLE));
  TRY(order.Append(number));
  return WriteVariable(BOOT_ORDER_VARIABLE, VARIABLE_NV_BS_RT, ElementBytes(order));
}

}  // namespace

EFI_STATUS CreateBootOptions() {
  ClearFirmwareMenu();
  EXISTING_OPTIONS existing = ReadExistingOptions();
  EFI_STATUS status = EFI_SUCCESS;
  UINTN disks = 0;
  for (EFI_HANDLE disk : HandlesWith<EFI_BLOCK_IO_PROTOCOL>()) {
    if (!IsBootableDisk(disk)) continue;
    disks += 1;
    if (HasOption(existing, disk)) continue;
    const PoolString description = Format(u"UEFI Disk %d", disks);
    if (const EFI_STATUS added = AddOption(existing, disk, description.c_str()); EFI_ERROR(added))
      status = added;
  }
  UINTN cards = 0;
  for (EFI_HANDLE card : HandlesWith<EFI_LOAD_FILE_PROTOCOL>()) {
    if (!IsNetworkCard(card)) continue;
    cards += 1;
    if (HasOption(existing, card)) continue;
    const PoolString description = Format(u"UEFI Network %d", cards);
    if (const EFI_STATUS added = AddOption(existing, card, description.c_str()); EFI_ERROR(added))
      status = added;
  }
  return status;
}
