// The boot-order page's model: groups of Boot#### options, the list items made from them, and the save
// that writes the user's order back to BootOrder, the options' Attributes and LegacyDevOrder.
#include "platform/setup/boot_order.h"

#include <algorithm>
#include <cstring>

#include "boot/legacy.h"
#include "boot/load_options.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "platform/services/platform_channels.h"
#include "support/hii_string.h"
#include "support/language.h"
#include "support/print.h"
#include "support/protocol.h"
#include "uefi/oem/setup_variable.h"
#include "ui/controls/one_of.h"

constinit PoolArray<BOOT_GROUP> BootGroups;
constinit bool BootGroupsBuilt = false;
constinit PoolBuffer LegacyDevOrderCopy;
constinit bool HasUsbLegacyGroup = false;
constinit bool HasHddLegacyGroup = false;
constinit UINT8 NetworkLegacyGroupCount = 0;
constinit bool PlatformDefaultsLoaded = false;

namespace {

constexpr UINT32 BIOS_FLAG_BOOT_ORDER_SAVED = 0x04;

constexpr UINT8 USB_SERIAL_BUS_CLASS = 0x0C;
constexpr UINT8 USB_SUBCLASS = 0x03;
constexpr UINT16 BBS_FLOPPY = 2;
constexpr UINT16 BBS_PRIORITY_IGNORED = 0xFFFF;

constexpr UINTN LEGACY_RECORD_HEAD = 6;  // u32 type, u16 length
constexpr UINTN NETWORK_NAME_CHARACTERS = 123;

UINT16 VendorClass(const EFI_DEVICE_PATH& node) {
  UINT32 value = 0;
  UINT8 flag = 0;
  if (node.Length >= 25) {
    std::memcpy(&value, reinterpret_cast<const UINT8*>(&node) + 20, sizeof(value));
    flag = reinterpret_cast<const UINT8*>(&node)[24];
  }
  return static_cast<UINT16>(flag ? (value | 0x8000) : value);
}

PoolBuffer ReadBootOption(UINT16 number) {
  return ReadVariable({FixedString<9>(u"Boot%04X", number).c_str(), EFI_GLOBAL_VARIABLE});
}

// The BootOrder entries, read as u16.
PoolArray<UINT16> ReadOrder() {
  const PoolBuffer order = ReadVariable(BOOT_ORDER_VARIABLE);
  if (!order) return {};
  auto entries = PoolArray<UINT16>::Zeroed(order.size() / sizeof(UINT16));
  if (entries && !entries.empty()) std::memcpy(entries.data(), order.data(), entries.size() * sizeof(UINT16));
  return entries;
}

UINT16 RecordEntry(ByteView image, UINTN offset) {
  UINT16 value = 0;
  if (offset + sizeof(value) <= image.size()) std::memcpy(&value, image.data() + offset, sizeof(value));
  return value;
}

void StoreRecordEntry(UINTN offset, UINT16 value) {
  if (offset + sizeof(value) <= LegacyDevOrderCopy.size()) {
    std::memcpy(LegacyDevOrderCopy.data() + offset, &value, sizeof(value));
  }
}

// The group's entries, as offsets of the copy.
template <class Visit>
void ForEachRecord(ByteView image, Visit visit) {
  LegacyGroupWalker walker(image);
  while (const auto group = walker.Next()) visit(*group);
}

EFI_STRING_ID ItemNameByClass(UINT16 itemClass) {
  switch (itemClass) {
    case BOOT_CLASS_HARD_DISK: return STR_HARD_DRIVE;
    case BOOT_CLASS_CD_ROM:
    case BOOT_CLASS_CD_ROM_MEDIA: return STR_CD_DVD_DRIVE;
    case BOOT_CLASS_USB:
    case 0x8001:
    case BOOT_CLASS_USB_OTHER: return STR_USB_FLOPPY_CD;
    case BOOT_CLASS_USB_HARD_DRIVE: return STR_USB_HARD_DRIVE;
    default: return 0;
  }
}

bool IsUsbBbsEntry(const BBS_TABLE* table, UINT16 count, UINT16 index) {
  if (!table || index >= count) return false;
  const BBS_TABLE& entry = table[index];
  return entry.BootPriority != BBS_PRIORITY_IGNORED && entry.Class == USB_SERIAL_BUS_CLASS &&
         entry.SubClass == USB_SUBCLASS && entry.DeviceType != BBS_FLOPPY;
}

}  // namespace

// Classes

UINT16 GetBootOptionClass(ByteView devicePath) {
  if (devicePath.empty()) return BOOT_CLASS_NONE;
  const EFI_DEVICE_PATH* first = FirstNode(devicePath);
  if (!first) return BOOT_CLASS_UNKNOWN;
  bool afterUsb = false;
  for (const EFI_DEVICE_PATH& node : Nodes(devicePath)) {
    if (afterUsb) {
      if (node.Is(MESSAGING_DEVICE_PATH, MSG_USB_DP)) continue;
      return node.Is(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP) ? BOOT_CLASS_USB_HARD_DRIVE
                                                            : BOOT_CLASS_USB_OTHER;
    }
    if (node.Type == 0xFF) return BOOT_CLASS_UNKNOWN;
    if (node.Is(MESSAGING_DEVICE_PATH, MSG_USB_DP)) {
      afterUsb = true;
    } else if (node.Is(MEDIA_DEVICE_PATH, MEDIA_CDROM_DP)) {
      return BOOT_CLASS_CD_ROM_MEDIA;
    } else if (node.Is(BBS_DEVICE_PATH, BBS_BBS_DP)) {
      UINT16 type = 0;
      if (node.Length >= 6) std::memcpy(&type, reinterpret_cast<const UINT8*>(&node) + 4, sizeof(type));
      return type;
    } else if (node.Is(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP)) {
      return VendorClass(node);
    } else if (node.Is(MESSAGING_DEVICE_PATH, MSG_IPV4_DP) || node.Is(MESSAGING_DEVICE_PATH, MSG_IPV6_DP)) {
      return BOOT_CLASS_IP_NETWORK;
    }
  }
  // Past the USB nodes the path ended.
  return afterUsb ? BOOT_CLASS_USB_OTHER : BOOT_CLASS_UNKNOWN;
}

UINT16 GetTaggedOptionClass(ByteView variable) {
  const auto option = ParseLoadOption(variable);
  if (!option) return BOOT_CLASS_UNKNOWN;
  // Bytes 2 and 3 of the optional data carry the tag of the code that made the option.
  const ByteView data = option->OptionalData;
  const UINT8* tag = data.data() + 2;
  const bool tagged = data.size() >= 4 && (tag[0] == 'B' || tag[0] == 'G' || tag[0] == 'N') && tag[1] == 'O';
  return tagged ? GetBootOptionClass(option->FilePath) : UINT16{BOOT_CLASS_UNKNOWN};
}

// Groups

EFI_STATUS BuildBootGroups() {
  EFI_STATUS status = EFI_SUCCESS;
  if (BootGroupsBuilt) {
    status = EFI_ALREADY_STARTED;
  } else {
    BootGroups.Reset();
    BootGroupsBuilt = true;
    const PoolArray<UINT16> order = ReadOrder();
    BootGroups.Reserve(std::max<UINTN>(order.size(), 1));
    for (const UINT16 number : order) {
      const PoolBuffer variable = ReadBootOption(number);
      const auto option = ParseLoadOption(variable);
      if (!option) continue;
      BOOT_GROUP_NODE node;
      node.OptionNumber = number;
      node.Attributes = option->Attributes;
      node.Class = GetTaggedOptionClass(variable);
      const bool alone = node.Class == BOOT_CLASS_NETWORK || node.Class == BOOT_CLASS_UNKNOWN ||
                         node.Class == BOOT_CLASS_IP_NETWORK;
      BOOT_GROUP* joined = nullptr;
      if (!alone) {
        for (BOOT_GROUP& group : BootGroups) {
          if (group.Head().Class == node.Class) {
            joined = &group;
            break;
          }
        }
      }
      if (joined) {
        joined->Members.Append(node);
        continue;
      }
      BOOT_GROUP group;
      if (!EFI_ERROR(group.Members.Append(node))) BootGroups.Append(std::move(group));
    }
  }

  if (!LegacyDevOrderCopy) {
    LegacyDevOrderCopy = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
    ForEachRecord(LegacyDevOrderCopy, [](const LEGACY_DEV_ORDER_GROUP& record) {
      if (record.DeviceType == BOOT_CLASS_USB) HasUsbLegacyGroup = true;
      if (record.DeviceType == BOOT_CLASS_HARD_DISK) HasHddLegacyGroup = true;
      if (record.DeviceType == BOOT_CLASS_NETWORK) ++NetworkLegacyGroupCount;
    });
  }
  return status;
}

std::optional<LEGACY_RECORD_REF> FindLegacyRecord(UINT32 deviceType, UINTN nth) {
  std::optional<LEGACY_RECORD_REF> found;
  ForEachRecord(LegacyDevOrderCopy, [&](const LEGACY_DEV_ORDER_GROUP& record) {
    if (found || record.DeviceType != deviceType) return;
    if (nth-- == 0) found = LEGACY_RECORD_REF{record.Offset, record.End() - record.Offset};
  });
  return found;
}

BOOLEAN IsLegacyDeviceEnabled(UINT32 bbsType, UINT16 bbsIndex) {
  const PoolBuffer image = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  std::optional<bool> enabled;
  ForEachRecord(image, [&](const LEGACY_DEV_ORDER_GROUP& record) {
    if (enabled || record.DeviceType != bbsType) return;
    for (UINTN entry = 0; entry < record.EntryCount(); ++entry) {
      const UINT16 value = record.Entry(entry);
      if ((value & 0xFF) == bbsIndex) {
        enabled = (value >> 8) == 0;
        return;
      }
    }
  });
  return enabled.value_or(true);
}

UINT16 GetNetworkBbsIndex(UINT8 ordinal) {
  const PoolBuffer image = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);
  UINT16 result = 0xFFFF;
  UINTN count = 0;
  ForEachRecord(image, [&](const LEGACY_DEV_ORDER_GROUP& record) {
    if (record.DeviceType != BOOT_CLASS_NETWORK) return;
    for (UINTN entry = 0; entry < record.EntryCount(); ++entry) {
      if (count++ == ordinal) result = record.Entry(entry);
    }
  });
  return result;
}

// Strings

namespace {

template <class TextFor>
EFI_STRING_ID StoreInEveryLanguage(EFI_HII_HANDLE package, TextFor textFor) {
  const PoolAsciiString languages = ListPackageLanguages(OWN_HII_PACKAGE);
  if (!languages) return 0;
  EFI_STRING_ID id = 0;
  for (AsciiView rest = languages.view(); !rest.empty();) {
    const AsciiView language = TakeNextLanguage(rest);
    const PoolString text = textFor(language);
    if (!text) continue;
    const EFI_STRING_ID stored =
        StoreStringForLanguage(package ? package : OWN_HII_PACKAGE, id, language, text.c_str());
    if (id == 0 && stored != INVALID_STRING_ID) id = stored;
  }
  return id;
}

}  // namespace

EFI_STRING_ID CopyStringToPackage(EFI_HII_HANDLE package, EFI_STRING_ID id) {
  return StoreInEveryLanguage(
      package, [id](AsciiView language) { return GetHiiString(OWN_HII_PACKAGE, id, language); });
}

EFI_STRING_ID AddStringToPackage(EFI_HII_HANDLE package, const CHAR16* text) {
  return StoreInEveryLanguage(package, [text](AsciiView) { return DuplicateString(text); });
}

EFI_STRING_ID AddNetworkItemString(EFI_HII_HANDLE package, EFI_STRING_ID id, const CHAR16* deviceName) {
  return StoreInEveryLanguage(package, [id, deviceName](AsciiView language) {
    const PoolString name = GetHiiString(OWN_HII_PACKAGE, id, language);
    if (!name) return PoolString();
    PoolString text = Format(u"%s (%s)", name, deviceName);
    if (text && text.size() > NETWORK_NAME_CHARACTERS) text.Truncate(NETWORK_NAME_CHARACTERS);
    return text;
  });
}

// Items

EFI_STATUS InsertBootListItem(BOOT_ORDER_LIST_CONTROL* control, const BOOT_ORDER_ITEM& item,
                              UINT16 position) {
  const UINTN at = std::min<UINTN>(position, control->Items.size());
  TRY(control->Items.Insert(at, item));
  control->OptionCount = control->ItemCount();
  return EFI_SUCCESS;
}

EFI_STATUS FindBootItemInsertPoint(const BOOT_ORDER_LIST_CONTROL* control, UINT16 itemClass,
                                   UINT16* position) {
  const auto& items = control->Items;
  std::optional<UINTN> after;
  if (itemClass == BOOT_CLASS_LEGACY_HEADER) {
    bool pastHeader = false;
    for (UINTN index = 0; index < items.size(); ++index) {
      if (items[index].Class == BOOT_CLASS_LEGACY_HEADER) pastHeader = true;
      const bool legacy = items[index].Class >= 1 && items[index].Class <= BOOT_CLASS_NETWORK;
      if (pastHeader && (legacy || items[index].Class == BOOT_CLASS_LEGACY_HEADER)) after = index + 1;
    }
  } else {
    for (UINTN index = 0; index < items.size(); ++index) {
      if (items[index].Class == itemClass) after = index + 1;
    }
  }
  if (!after) return EFI_UNSUPPORTED;
  *position = static_cast<UINT16>(*after);
  return EFI_SUCCESS;
}

EFI_STATUS InsertBootListItemByClass(BOOT_ORDER_LIST_CONTROL* control, const BOOT_ORDER_ITEM& item) {
  UINT16 position = 0;
  if (item.Class >= 1 && item.Class <= BOOT_CLASS_USB) {
    if (EFI_ERROR(FindBootItemInsertPoint(control, item.Class, &position))) {
      TRY(FindBootItemInsertPoint(control, BOOT_CLASS_LEGACY_HEADER, &position));
    }
  } else if (item.Class == BOOT_CLASS_NETWORK) {
    if (EFI_ERROR(FindBootItemInsertPoint(control, BOOT_CLASS_LEGACY_HEADER, &position))) {
      position = control->ItemCount();
    }
  } else if (item.Class == BOOT_CLASS_UEFI) {
    TRY(FindBootItemInsertPoint(control, BOOT_CLASS_UEFI, &position));
  } else {
    return EFI_UNSUPPORTED;
  }
  return InsertBootListItem(control, item, position);
}

namespace {

// The BBS table, for telling the USB disks of the hard-disk group.
struct BBS_VIEW {
  BBS_TABLE* Table = nullptr;
  UINT16 Count = 0;
};

BBS_VIEW ReadBbsTable() {
  BBS_VIEW view;
  if (auto* legacy = Locate<EFI_LEGACY_BIOS_PROTOCOL>()) {
    UINT16 hddCount = 0;
    HDD_INFO* hddInfo = nullptr;
    if (EFI_ERROR(legacy->GetBbsInfo(legacy, &hddCount, &hddInfo, &view.Count, &view.Table))) view = {};
  }
  return view;
}

void AddHardDiskDevices(BOOT_ORDER_LIST_CONTROL* control, const BOOT_GROUP_NODE& head, const BBS_VIEW& bbs) {
  const BOOT_OPTION* option = FindBootOption(head.OptionNumber);
  if (!option) return;
  const bool headActive = (head.Attributes & LOAD_OPTION_ACTIVE) != 0;
  for (const BBS_DEVICE_NAME& device : option->GroupDevices) {
    BOOT_ORDER_ITEM item{};
    item.Class = BOOT_CLASS_HARD_DISK;
    item.OptionNumber = head.OptionNumber;
    item.BbsIndex = device.BbsIndex;
    item.Flags = BOOT_ITEM_DEVICE | BOOT_ITEM_MOVABLE;
    item.Set(BOOT_ITEM_ENABLED, IsLegacyDeviceEnabled(BOOT_CLASS_HARD_DISK, device.BbsIndex));
    item.Set(BOOT_ITEM_HIDDEN, !headActive);
    if (IsUsbBbsEntry(bbs.Table, bbs.Count, device.BbsIndex)) {
      item.Flags |= BOOT_ITEM_USB;
      if (device.BbsIndex != ALL_USB_HARD_DRIVES_BBS_INDEX) item.Flags |= BOOT_ITEM_HIDDEN;
    }
    if (device.BbsIndex == ALL_USB_HARD_DRIVES_BBS_INDEX) {
      item.StringId = CopyStringToPackage(control->OptionHandle, STR_USB_HARD_DRIVE);
    } else {
      CHAR16 name[sizeof(device.Name) / sizeof(CHAR16) + 1] = {};
      std::memcpy(name, device.Name, sizeof(device.Name));
      item.StringId = AddStringToPackage(control->OptionHandle, name);
    }
    InsertBootListItemByClass(control, item);
  }
}

}  // namespace

EFI_STATUS BuildBootOrderItems(BOOT_ORDER_LIST_CONTROL* control, const CONTROL_RECORD* record) {
  BuildBootGroups();
  UINT16 position = 0;
  bool uefiActive = false;
  bool legacyActive = false;
  for (BOOT_GROUP& group : BootGroups) {
    for (BOOT_GROUP_NODE& node : group.Members) node.Position = position++;
    const BOOT_GROUP_NODE& head = group.Head();
    const bool active = (head.Attributes & LOAD_OPTION_ACTIVE) != 0;
    if (head.Class >= 0x8000) uefiActive |= active;
    if (head.Class < 0x8000) legacyActive |= active;
  }

  TRY(InitializeUiControl(control, record));
  const COLOR_SCHEME scheme = ReadColorScheme();
  control->Background = scheme[0];
  control->Foreground = scheme[1];
  control->FocusedValueBackground = scheme[4];
  control->FocusedValueForeground = scheme[5];
  control->ValueColor = scheme[7];
  control->FocusedPromptColor = scheme[9];
  control->PromptColor = scheme[10];
  control->Prompt = GetIfrPrompt(control->Record.Opcode);
  control->Record.HelpId = GetIfrHelp(control->Record.Opcode);
  control->LabelWidth = static_cast<UINT16>(ControlLayout.LabelColumnWidth);
  control->OptionHandle = control->Record.HiiHandle;
  if (control->Record.Flags & CONTROL_FLAG_CALLBACK) {
    control->Interactive = 1;
    control->CallbackQuestion = control->Record.QuestionId;
  }
  control->Items.Reset();
  control->OptionCount = 0;

  const auto header = [&](UINT16 itemClass, EFI_STRING_ID name, bool enabled) {
    BOOT_ORDER_ITEM item{};
    item.Class = itemClass;
    item.StringId = CopyStringToPackage(control->OptionHandle, name);
    item.Flags = BOOT_ITEM_HEADER;
    item.Set(BOOT_ITEM_ENABLED, enabled);
    InsertBootListItem(control, item, control->ItemCount());
  };
  header(BOOT_CLASS_UEFI, STR_UEFI_BOOT_SOURCES, uefiActive);
  header(BOOT_CLASS_LEGACY_HEADER, STR_LEGACY_BOOT_SOURCES, legacyActive);

  const BBS_VIEW bbs = ReadBbsTable();
  UINT8 networkOrdinal = 0;
  // Hidden options get no item: saving keeps them in the order, after the ones that are listed.
  const auto hidden = [](const BOOT_GROUP_NODE& node) { return (node.Attributes & LOAD_OPTION_HIDDEN) != 0; };
  for (const BOOT_GROUP& group : BootGroups) {
    const BOOT_GROUP_NODE& head = group.Head();
    if (head.Class == BOOT_CLASS_NETWORK) {
      for (const BOOT_GROUP_NODE& member : group.Members) {
        if (hidden(member)) {
          ++networkOrdinal;  // it still counts among the network devices
          continue;
        }
        BOOT_ORDER_ITEM item{};
        const BOOT_OPTION* option = FindBootOption(member.OptionNumber);
        item.StringId = AddNetworkItemString(control->OptionHandle, STR_NETWORK_CONTROLLER,
                                             option ? option->Description.c_str() : u"");
        item.BbsIndex = GetNetworkBbsIndex(networkOrdinal++) & 0xFF;
        item.Class = BOOT_CLASS_NETWORK;
        item.OptionNumber = member.OptionNumber;
        item.Flags = BOOT_ITEM_MOVABLE;
        item.Set(BOOT_ITEM_ENABLED, (member.Attributes & LOAD_OPTION_ACTIVE) != 0);
        item.Set(BOOT_ITEM_HIDDEN, !legacyActive);
        InsertBootListItemByClass(control, item);
      }
      continue;
    }
    if (hidden(head)) continue;
    BOOT_ORDER_ITEM item{};
    item.Class = head.Class < 0xFF ? head.Class : UINT16{BOOT_CLASS_UEFI};
    item.OptionNumber = head.OptionNumber;
    item.Flags = BOOT_ITEM_MOVABLE;
    item.Set(BOOT_ITEM_ENABLED, (head.Attributes & LOAD_OPTION_ACTIVE) != 0);
    item.Set(BOOT_ITEM_HIDDEN, item.Class == BOOT_CLASS_UEFI ? !uefiActive : !legacyActive);
    if (const EFI_STRING_ID name = ItemNameByClass(head.Class); name != 0) {
      item.StringId = CopyStringToPackage(control->OptionHandle, name);
    } else if (head.Class >= 0x100) {
      const BOOT_OPTION* option = FindBootOption(head.OptionNumber);
      item.StringId = option ? AddStringToPackage(control->OptionHandle, option->Description.c_str()) : 0;
    }
    InsertBootListItemByClass(control, item);
    if (head.Class == BOOT_CLASS_HARD_DISK) AddHardDiskDevices(control, head, bbs);
  }
  control->Current = 0;
  return EFI_SUCCESS;
}

// Accepting the page

EFI_STATUS ApplyBootOrderEdits(BOOT_ORDER_LIST_CONTROL* control) {
  const MutableBytes copy(LegacyDevOrderCopy.data(), LegacyDevOrderCopy.size());
  bool deviceRunSeen = false;
  bool inDeviceRun = false;
  std::optional<LEGACY_RECORD_REF> hardDisks;
  UINTN deviceEntry = 0;
  UINT16 counter = 0;
  PoolArray<bool> named = PoolArray<bool>::Zeroed(BootGroups.size());

  for (const BOOT_ORDER_ITEM& item : control->Items) {
    if (item.Has(BOOT_ITEM_HEADER)) continue;
    const bool enabled = item.Has(BOOT_ITEM_ENABLED);
    if (item.Has(BOOT_ITEM_DEVICE)) {
      if (!deviceRunSeen) {
        deviceRunSeen = true;
        inDeviceRun = true;
        hardDisks = FindLegacyRecord(BOOT_CLASS_HARD_DISK);
      }
      if (inDeviceRun && hardDisks) {
        const UINTN entries = (hardDisks->Size - LEGACY_RECORD_HEAD) / 2;
        if (deviceEntry < entries) {
          const UINT16 value = enabled ? item.BbsIndex : (item.BbsIndex | LEGACY_ENTRY_DISABLED);
          StoreRecordEntry(hardDisks->Offset + LEGACY_RECORD_HEAD + 2 * deviceEntry++, value);
        }
      }
      continue;
    }
    inDeviceRun = false;
    if (item.Class == BOOT_CLASS_NETWORK) {
      ForEachRecord(copy, [&](const LEGACY_DEV_ORDER_GROUP& record) {
        if (record.DeviceType != BOOT_CLASS_NETWORK) return;
        for (UINTN entry = 0; entry < record.EntryCount(); ++entry) {
          const UINT16 value = record.Entry(entry);
          if ((value & 0xFF) != (item.BbsIndex & 0xFF)) continue;
          StoreRecordEntry(record.Offset + LEGACY_RECORD_HEAD + 2 * entry,
                           static_cast<UINT16>((value & 0xFF) | (enabled ? 0 : LEGACY_ENTRY_DISABLED)));
          break;
        }
      });
    } else if (item.Class == BOOT_CLASS_CD_ROM || item.Class == BOOT_CLASS_USB) {
      if (const auto record = FindLegacyRecord(item.Class)) {
        for (UINTN entry = 0; entry < (record->Size - LEGACY_RECORD_HEAD) / 2; ++entry) {
          const UINTN offset = record->Offset + LEGACY_RECORD_HEAD + 2 * entry;
          const UINT16 value = RecordEntry(copy, offset);
          StoreRecordEntry(offset,
                           static_cast<UINT16>((value & 0xFF) | (enabled ? 0 : LEGACY_ENTRY_DISABLED)));
        }
      }
    }
    for (UINTN index = 0; index < BootGroups.size(); ++index) {
      BOOT_GROUP& group = BootGroups[index];
      if (group.Head().OptionNumber != item.OptionNumber) continue;
      if (named && named[index]) break;
      if (named) named[index] = true;
      group.Head().Attributes = enabled ? (group.Head().Attributes | LOAD_OPTION_ACTIVE)
                                        : (group.Head().Attributes & ~LOAD_OPTION_ACTIVE);
      for (BOOT_GROUP_NODE& member : group.Members) member.Position = counter++;
      break;
    }
  }
  // Groups that no item names follow in their old order, so that BootOrder stays a permutation.
  for (UINTN index = 0; index < BootGroups.size(); ++index) {
    if (named && named[index]) continue;
    for (BOOT_GROUP_NODE& member : BootGroups[index].Members) member.Position = counter++;
  }
  return EFI_SUCCESS;
}

EFI_STATUS SaveBootOrder() {
  EFI_STATUS status = EFI_SUCCESS;
  if (BootGroupsBuilt) {
    PoolBuffer order = ReadVariable(BOOT_ORDER_VARIABLE);
    const UINTN count = order ? order.size() / sizeof(UINT16) : 0;
    auto entries = PoolArray<UINT16>::Zeroed(count);
    // Out of pool, the stored order stays as it is.
    if (count != 0 && !entries) status = EFI_OUT_OF_RESOURCES;
    if (count != 0 && entries) {
      std::memcpy(entries.data(), order.data(), count * sizeof(UINT16));
      UINTN groups = 0;
      for (const BOOT_GROUP& group : BootGroups) {
        if (groups++ >= count) break;
        for (const BOOT_GROUP_NODE& member : group.Members) {
          if (member.Position < count) entries[member.Position] = member.OptionNumber;
          const FixedString<9> name(u"Boot%04X", member.OptionNumber);
          const VARIABLE_ID id{name.c_str(), EFI_GLOBAL_VARIABLE};
          PoolBuffer option = ReadVariable(id);
          UINT32 attributes = 0;
          if (option.size() >= sizeof(attributes)) {
            std::memcpy(&attributes, option.data(), sizeof(attributes));
            if (attributes != member.Attributes) {
              std::memcpy(option.data(), &member.Attributes, sizeof(member.Attributes));
              WriteVariable(id, VARIABLE_NV_BS_RT, option);
            }
            // The boot that follows this setup run uses the loaded options: an option switched off
            // here must not boot before the next start.
            if (BOOT_OPTION* loaded = FindBootOption(member.OptionNumber))
              loaded->Attributes = member.Attributes;
          }
        }
      }
      status = WriteVariable(BOOT_ORDER_VARIABLE, VARIABLE_NV_BS_RT,
                             ByteView(entries.data(), count * sizeof(UINT16)));
      ReloadCachedVariable(VARIABLE_INDEX_BOOT_ORDER);
    }
  }
  BootGroups.Reset();
  BootGroupsBuilt = false;

  if (LegacyDevOrderCopy)
    status = WriteVariable(LEGACY_DEV_ORDER_VARIABLE, VARIABLE_NV_BS_RT, LegacyDevOrderCopy);

  if (!PlatformDefaultsLoaded) {
    UINT32 flags = 0;
    if (!EFI_ERROR(ReadFixedVariable(BIOS_FLAG_VARIABLE, MutableBytesOf(flags))) &&
        !(flags & BIOS_FLAG_BOOT_ORDER_SAVED)) {
      flags |= BIOS_FLAG_BOOT_ORDER_SAVED;
      status = WriteVariable(BIOS_FLAG_VARIABLE, VARIABLE_NV_BS_RT, ByteView(&flags, sizeof(flags)));
    }
  }
  return status;
}
