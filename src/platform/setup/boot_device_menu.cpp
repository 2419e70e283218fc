// The POST boot-device menu: the boot-order list in menu mode, centred with a title and three help lines,
// where Enter chooses the boot-now entry that the boot manager then starts.
#include <algorithm>

#include "boot/boot_menus.h"
#include "boot/keys.h"
#include "boot/legacy.h"
#include "boot/load_options.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "platform/setup/boot_order.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/variable.h"
#include "uefi/oem/setup_variable.h"
#include "ui/input.h"
#include "ui/upcalls.h"

namespace {

constexpr EFI_STRING_ID BOOT_MENU_HELP[] = {STR_BOOT_MENU_MOVE, STR_BOOT_MENU_SELECT, STR_BOOT_MENU_DEFAULTS};

constexpr UINT16 FILTER_EVERY_SOURCE = 0;
constexpr UINT16 FILTER_NETWORK = BOOT_CLASS_NETWORK;
constexpr UINT16 FILTER_UEFI = BOOT_CLASS_UEFI;

constexpr UINT8 MENU_FOREGROUND = 0x0F;
constexpr UINT8 MENU_BACKGROUND = 0x10;
constexpr UINT8 CLEARED_SCREEN = 0x07;
constexpr UINTN SETUP_LEGACY_SUPPORT = 406;
constexpr VARIABLE_ID SETUP_VARIABLE_ID{u"Setup", SETUP_GUID};

// The menu's state, for one menu at a time.
constinit bool BootMenuDone = false;
constinit UINT16 NetworkEntryCount = 0;
constinit bool NetworkMenuUsed = false;

bool LegacySupportOff() {
  UINT8 setup[sizeof(SETUP_VARIABLE)] = {};
  return !EFI_ERROR(ReadFixedVariable(SETUP_VARIABLE_ID, MutableBytes(setup, sizeof(setup)))) &&
         setup[SETUP_LEGACY_SUPPORT] == 0;
}

bool HasIpNode(ByteView path) {
  for (const EFI_DEVICE_PATH& node : Nodes(path)) {
    if (node.Is(MESSAGING_DEVICE_PATH, MSG_IPV4_DP) || node.Is(MESSAGING_DEVICE_PATH, MSG_IPV6_DP))
      return true;
  }
  return false;
}

bool StartsWithVendorMedia(ByteView path) {
  const EFI_DEVICE_PATH* first = FirstNode(path);
  return first && first->Is(MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP);
}

EFI_STRING_ID LegacyGroupName(UINT16 type) {
  switch (type) {
    case BOOT_CLASS_HARD_DISK: return STR_HARD_DRIVE;
    case BOOT_CLASS_CD_ROM: return STR_CD_DVD_DRIVE;
    case BOOT_CLASS_USB: return STR_USB_FLOPPY_CD;
    default: return 0;
  }
}

void Append(BOOT_ORDER_LIST_CONTROL* control, BOOT_ORDER_ITEM item) {
  InsertBootListItem(control, item, control->ItemCount());
}

void AddLegacyOption(BOOT_ORDER_LIST_CONTROL* control, const BOOT_OPTION& option, UINT16 filter) {
  const EFI_DEVICE_PATH* first = FirstNode(option.FilePath);
  UINT16 type = 0;
  if (first) type = ByteView(NodeBytes(*first)).Read<UINT16>(sizeof(EFI_DEVICE_PATH)).value_or(0);
  if (!option.IsActive()) return;
  const bool listed = filter == FILTER_EVERY_SOURCE || filter == type;
  const auto record = FindLegacyRecord(type);
  if (!record) return;
  const auto group = ReadLegacyGroup(LegacyDevOrderCopy, record->Offset);
  bool anyEnabled = false;
  for (UINTN entry = 0; group && entry < std::min<UINTN>(group->EntryCount(), option.GroupDeviceCount);
       ++entry) {
    anyEnabled |= (group->Entry(entry) >> 8) == 0;
  }
  const UINT8 flags = BOOT_ITEM_MOVABLE | BOOT_ITEM_ENABLED;
  if (anyEnabled && listed) {
    if (const EFI_STRING_ID name = LegacyGroupName(type); name != 0) {
      Append(control, {CopyStringToPackage(OWN_HII_PACKAGE, name), type, option.OptionNumber, 0, flags});
    }
  }
  if (type == BOOT_CLASS_NETWORK) NetworkEntryCount = option.GroupDeviceCount;
  if (!listed) return;
  for (const BBS_DEVICE_NAME& device : option.GroupDevices) {
    if (!IsLegacyDeviceEnabled(type, device.BbsIndex) || device.BbsIndex == ALL_USB_HARD_DRIVES_BBS_INDEX)
      continue;
    CHAR16 name[sizeof(device.Name) / sizeof(CHAR16) + 1] = {};
    std::copy(std::begin(device.Name), std::end(device.Name), name);
    const EFI_STRING_ID id = type == BOOT_CLASS_NETWORK
                                 ? AddNetworkItemString(OWN_HII_PACKAGE, STR_NETWORK_CONTROLLER, name)
                                 : AddStringToPackage(OWN_HII_PACKAGE, name);
    const UINT8 deviceFlags = type == BOOT_CLASS_NETWORK ? flags : flags | BOOT_ITEM_DEVICE;
    Append(control, {id, type, option.OptionNumber, device.BbsIndex, deviceFlags});
  }
}

EFI_STATUS BuildBootDeviceMenu(BOOT_ORDER_LIST_CONTROL* control, UINT16 filter) {
  const bool legacyOff = LegacySupportOff();
  const auto header = [&](UINT16 itemClass, EFI_STRING_ID name) {
    Append(control, {CopyStringToPackage(OWN_HII_PACKAGE, name), itemClass, 0, 0,
                     static_cast<UINT8>(BOOT_ITEM_HEADER | BOOT_ITEM_ENABLED)});
  };
  if (filter == FILTER_EVERY_SOURCE || filter == FILTER_UEFI) {
    header(BOOT_CLASS_UEFI, 309);
    header(BOOT_CLASS_LEGACY_HEADER, 310);
  } else {
    header(legacyOff ? BOOT_CLASS_UEFI : BOOT_CLASS_LEGACY_HEADER, legacyOff ? 309 : 310);
  }
  if (!LegacyDevOrderCopy) LegacyDevOrderCopy = ReadVariable(LEGACY_DEV_ORDER_VARIABLE);

  const PoolBuffer order = ReadVariable(BOOT_ORDER_VARIABLE);
  for (UINTN at = 0; at + sizeof(UINT16) <= order.size(); at += sizeof(UINT16)) {
    const UINT16 number = static_cast<UINT16>(order.data()[at] | order.data()[at + 1] << 8);
    const BOOT_OPTION* option = FindBootOption(number);
    // A hidden option, such as the firmware's own menu application, is never offered in a menu.
    if (!option || option->IsHidden() || StartsWithVendorMedia(option->FilePath)) continue;
    if (option->IsLegacy()) {
      AddLegacyOption(control, *option, filter);
    } else if ((filter == FILTER_EVERY_SOURCE || filter == FILTER_UEFI) && option->IsActive()) {
      // Under its own header, which the legacy one follows.
      InsertBootListItemByClass(
          control, {AddStringToPackage(OWN_HII_PACKAGE, GetBootOptionDisplayName(*option)), BOOT_CLASS_UEFI,
                    number, 0, static_cast<UINT8>(BOOT_ITEM_MOVABLE | BOOT_ITEM_ENABLED)});
    } else if (filter == FILTER_NETWORK && legacyOff && option->IsActive() && HasIpNode(option->FilePath)) {
      Append(control,
             {AddStringToPackage(OWN_HII_PACKAGE, GetBootOptionDisplayName(*option)), BOOT_CLASS_UEFI, number,
              0, static_cast<UINT8>(BOOT_ITEM_MOVABLE | BOOT_ITEM_ENABLED)});
      ++NetworkEntryCount;
    }
  }
  return EFI_SUCCESS;
}

// The boot-now index of the chosen item, counted over the order the boot manager starts entries in: the
// cached BootOrder without its inactive markers, then the options it does not list. Inactive, hidden and
// legacy options before the item count as the boot manager counts them.
std::optional<UINT16> BootNowIndexOf(const BOOT_ORDER_ITEM& item) {
  const BOOT_OPTION* chosen = FindBootOption(item.OptionNumber);
  if (!chosen) return std::nullopt;
  PoolArray<UINT16> order;
  const PoolBuffer source = GetSetupVariable(BOOT_VARIABLE_BOOT_ORDER);
  const UINTN listed = std::min(source.size() / sizeof(UINT16), BootOptions.size());
  for (UINTN index = 0; index < listed; ++index) {
    const UINT16 number = static_cast<UINT16>(source.data()[2 * index] | source.data()[2 * index + 1] << 8);
    if (number != DisabledBootOption && !order.Contains(number)) order.Append(number);
  }
  for (const BOOT_OPTION& option : BootOptions) {
    if (!order.Contains(option.OptionNumber)) order.Append(option.OptionNumber);
  }
  UINTN index = 0;
  for (const UINT16 number : order) {
    const BOOT_OPTION* option = FindBootOption(number);
    if (!option) continue;
    if (number == item.OptionNumber) {
      if (!option->IsLegacy()) return static_cast<UINT16>(index);
      for (UINTN device = 0; device < option->GroupDevices.size(); ++device) {
        if (option->GroupDevices[device].BbsIndex == item.BbsIndex)
          return static_cast<UINT16>(index + device);
      }
      return static_cast<UINT16>(index);
    }
    index += option->IsLegacy() ? option->GroupDeviceCount : 1;
  }
  return std::nullopt;
}

void OnBootDeviceMenuSelect(void*, UI_OBJECT* object, void* data) {
  auto& control = *static_cast<BOOT_ORDER_LIST_CONTROL*>(object);
  BootNowChoice = 0;
  const auto* selected = static_cast<const UINT16*>(data);
  const BOOT_ORDER_ITEM* item = selected ? control.Items.At(*selected) : nullptr;
  if (!item || item->Has(BOOT_ITEM_HEADER)) return;
  if (LegacyGroupName(item->Class) != 0 && !item->Has(BOOT_ITEM_DEVICE)) return;
  if (const auto index = BootNowIndexOf(*item)) {
    BootNowChoice = *index;
    BootMenuDone = true;
  }
}

void PlaceMenu(BOOT_ORDER_LIST_CONTROL& control) {
  UINTN width = 0;
  const auto widen = [&](EFI_STRING_ID id) {
    if (const PoolString text = GetOwnPackageString(id))
      width = std::max(width, DisplayCells(text.view()) + 12);
  };
  for (const BOOT_ORDER_ITEM& item : control.Items) widen(item.StringId);
  widen(STR_SELECT_BOOT_DEVICE);
  widen(BOOT_MENU_HELP[2]);
  const UINT16 count = control.ItemCount();
  const UINT64 fits = ScreenRows > 11 ? ScreenRows - 11 : 1;
  control.FirstVisible = 0;
  if (count <= fits) {
    control.Height = static_cast<UINT16>(count + 2);
    control.LastVisible = count > 0 ? count - 1 : 0;
  } else {
    control.Height = static_cast<UINT16>(ScreenRows - 9);
    control.LastVisible = static_cast<UINT16>(ScreenRows - 12);
  }
  control.Width = static_cast<UINT16>(std::min<UINTN>(width, ScreenColumns));
  control.Column = static_cast<UINT16>((ScreenColumns - control.Width) / 2);
}

}  // namespace

EFI_STATUS ShowBootDeviceMenu(UINT16 filter) {
  SelectTextMode();
  ClearTextScreen(CLEARED_SCREEN);
  FlushScreen();
  ApplySetupLook();
  ScopedInputReader reader;
  TRY(reader.Status());
  // Every menu starts afresh, so a second menu in one boot works like the first.
  BootMenuDone = false;
  NetworkEntryCount = 0;
  NetworkMenuUsed = false;

  BOOT_ORDER_LIST_CONTROL* control = nullptr;
  TRY(CreateThrough(BootOrderListControlClass, control));
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  InitializeUiControl(control, &record);
  control->OptionHandle = OWN_HII_PACKAGE;
  control->Prompt = STR_SELECT_BOOT_DEVICE;
  control->MenuMode = 1;
  std::copy(std::begin(BOOT_MENU_HELP), std::end(BOOT_MENU_HELP), control->HelpId);

  EFI_STATUS status = BuildBootDeviceMenu(control, filter);
  if (!EFI_ERROR(status)) {
    control->Current = 0;
    control->Foreground = control->FocusedValueForeground = control->ValueColor = MENU_FOREGROUND;
    control->Background = control->FocusedValueBackground = MENU_BACKGROUND;
    PlaceMenu(*control);
    control->SetNotify(nullptr, OnBootDeviceMenuSelect, nullptr);
    control->Draw();
    FlushScreen();

    // A list of nothing but headers has nothing to choose.
    const bool empty = std::none_of(control->Items.begin(), control->Items.end(),
                                    [](const BOOT_ORDER_ITEM& item) { return !item.Has(BOOT_ITEM_HEADER); });
    if (empty) {
      BootNowChoice = 0;
      BootMenuDone = true;
    }
    while (!BootMenuDone) {
      if (reader->HasKey() && reader->Pending.Key.ScanCode == SCAN_ESC) {
        status = EFI_ABORTED;
        break;
      }
      reader->Clear();
      control->Draw();
      FlushScreen();
      reader->Read();
      if (filter == FILTER_NETWORK && (reader->HasKey() || reader->HasTicks())) {
        NetworkMenuUsed = true;
        // A single network entry is chosen at the first input.
        if (NetworkEntryCount <= 1 && control->ItemCount() < 3 && control->ItemCount() >= 2) {
          control->Current = 1;
          OnBootDeviceMenuSelect(nullptr, control, &control->Current);
          break;
        }
      }
      if (reader->HasKey() || reader->HasTicks()) control->HandleInput(reader.get());
    }
  }
  DestroyAndClear(control);
  ClearTextScreen(CLEARED_SCREEN);
  FlushScreen();
  return status;
}
