#include "boot/boot_menus.h"

#include "boot/hooks.h"
#include "boot/load_options.h"
#include "boot/passwords.h"
#include "boot/post_services.h"
#include "boot/screen_interface.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "uefi/console.h"

constinit UINT16 BootNowChoice = 0;

namespace {

// An item with this string id is never shown.
constexpr EFI_STRING_ID HIDDEN_ITEM_STRING = 1;

constinit UINT16 PostMenuNesting = 0;

struct BOOT_NOW_ITEM {
  const CHAR16* Name;
  UINT32 BootNowIndex;
};
constinit PoolArray<BOOT_NOW_ITEM> BootNowItems;

bool IsHiddenState(UINT8 state) { return state == POPUP_ITEM_HIDDEN_HOT_KEY || state == POPUP_ITEM_HIDDEN; }

// The shown items in their order, then the hidden ones; the popup keeps its own copy.
PoolArray<POPUP_LIST_ITEM> OrderMenuItems(std::span<POPUP_LIST_ITEM> items) {
  PoolArray<POPUP_LIST_ITEM> ordered;
  if (EFI_ERROR(ordered.Reserve(items.size() + 1))) return {};
  for (POPUP_LIST_ITEM& item : items)
    if (item.StringId == HIDDEN_ITEM_STRING) item.State = POPUP_ITEM_HIDDEN_HOT_KEY;
  for (const POPUP_LIST_ITEM& item : items)
    if (!IsHiddenState(item.State)) ordered.Append(item);
  for (const POPUP_LIST_ITEM& item : items)
    if (IsHiddenState(item.State)) ordered.Append(item);
  return ordered;
}

// Names longer than the menu's column are cut, with "..." behind the first 25 characters.
constexpr UINTN BOOT_MENU_NAME_WIDTH = 28;
constexpr UINTN BOOT_MENU_VISIBLE_ITEMS = 8;
constexpr UINTN BOOT_MENU_COLUMN = 20;
constexpr UINTN BOOT_MENU_FIRST_ROW = 10;

void DrawDefaultBootMenu(UINTN first, UINTN highlighted) {
  DrawString(30, 8, u"BBS MENU", WHITE_ON_BLACK);
  DrawBorder(BOOT_MENU_COLUMN - 2, BOOT_MENU_FIRST_ROW - 3, BOOT_MENU_NAME_WIDTH + 4,
             std::min(BootNowItems.size(), BOOT_MENU_VISIBLE_ITEMS) + 4);
  for (UINTN row = 0; row < BOOT_MENU_VISIBLE_ITEMS && first + row < BootNowItems.size(); ++row) {
    CHAR16 name[BOOT_MENU_NAME_WIDTH + 1] = {};
    const StringView full = BootNowItems[first + row].Name ? BootNowItems[first + row].Name : u"";
    for (UINTN i = 0; i < BOOT_MENU_NAME_WIDTH; ++i) name[i] = i < full.size() ? full[i] : u' ';
    if (full.size() > BOOT_MENU_NAME_WIDTH) std::fill_n(name + 25, 3, u'.');
    DrawString(BOOT_MENU_COLUMN, BOOT_MENU_FIRST_ROW + row, name,
               first + row == highlighted ? WHITE_ON_BLACK : GRAY_ON_BLACK);
  }
  const CHAR16 up[] = {first > 0 ? GEOMETRICSHAPE_UP_TRIANGLE : u' ', 0};
  const CHAR16 down[] = {
      first + BOOT_MENU_VISIBLE_ITEMS < BootNowItems.size() ? GEOMETRICSHAPE_DOWN_TRIANGLE : u' ', 0};
  DrawString(BOOT_MENU_COLUMN + BOOT_MENU_NAME_WIDTH + 1, BOOT_MENU_FIRST_ROW, up, GRAY_ON_BLACK);
  DrawString(BOOT_MENU_COLUMN + BOOT_MENU_NAME_WIDTH + 1, BOOT_MENU_FIRST_ROW + BOOT_MENU_VISIBLE_ITEMS - 1,
             down, GRAY_ON_BLACK);
  MarkRowsDirty(0, ScreenRows - 1);
  FlushScreen();
}

}  // namespace

EFI_STATUS RunPostMenuPopup(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken,
                            POPUP_LIST_ITEM* items, UINT16 count, UINT16* selection) {
  if (!items || !selection) return EFI_INVALID_PARAMETER;
  const std::span<POPUP_LIST_ITEM> callerItems(items, count);
  PoolArray<POPUP_LIST_ITEM> shown = OrderMenuItems(callerItems);
  if (!shown) return EFI_OUT_OF_RESOURCES;

  // The first selectable item when the caller's choice cannot be highlighted.
  UINT16 highlight = 0;
  const POPUP_LIST_ITEM* wanted = callerItems.size() > *selection ? &callerItems[*selection] : nullptr;
  const auto position = [&](EFI_STRING_ID id) {
    for (UINTN i = 0; i < shown.size(); ++i)
      if (shown[i].StringId == id) return static_cast<UINT16>(i);
    return UINT16{0};
  };
  if (wanted && wanted->State == POPUP_ITEM_NORMAL) {
    highlight = position(wanted->StringId);
  } else {
    const auto* normal = std::find_if(shown.begin(), shown.end(), [](const POPUP_LIST_ITEM& item) {
      return item.State == POPUP_ITEM_NORMAL;
    });
    if (normal == shown.end()) return EFI_UNSUPPORTED;
    highlight = static_cast<UINT16>(normal - shown.begin());
  }

  PostMenuNesting += 1;
  const EFI_STATUS status = RunPostMenuList(package ? package : ProgramHiiHandle, titleToken, legendToken,
                                            shown.data(), static_cast<UINT16>(shown.size()), &highlight);
  PostMenuNesting -= 1;
  if (const POPUP_LIST_ITEM* chosen = shown.At(highlight)) {
    for (UINT16 i = 0; i < count; ++i) {
      if (items[i].StringId == chosen->StringId) {
        *selection = i;
        break;
      }
    }
  }
  MarkRowsDirty(0, ScreenRows - 1);
  FlushScreen();
  return status;
}

EFI_STATUS RunBootNowMenu(BOOT_FLOW_ENTRY*) {
  PostState = POST_STATE_BOOT_NOW_MENU;
  PrepareSetupEntry();
  const UINT16 entries = CountBootNowEntries();
  WriteVariable(BOOT_NOW_COUNT_VARIABLE, VARIABLE_BS, BytesOf(entries));
  if (!EFI_ERROR(LoadVariableCache(GetStandardDefaults()))) {
    ScreenRows = 31;
    ScreenColumns = 100;
    const UINT16 count = ReadVariableAs<UINT16>(BOOT_NOW_COUNT_VARIABLE).value_or(2);
    BootNowItems.Reset();
    BootNowItems.Reserve(std::max<UINT16>(count, 1));
    for (UINT16 index = 0; index < count; ++index)
      BootNowItems.Append({GetBootNowEntryName(index, true), index});
  }
  InvokeShowBootNowMenuHook();
  InvokeBootNowSelectionHook();
  return EFI_SUCCESS;
}

EFI_STATUS ShowBootNowPostMenu() {
  auto* services = Locate<POST_SERVICES_PROTOCOL>();
  if (!services) return EFI_NOT_FOUND;
  ClearTextScreen(GRAY_ON_BLACK);
  ApplySetupLook();
  PoolArray<POPUP_LIST_ITEM> items = PoolArray<POPUP_LIST_ITEM>::Zeroed(BootNowItems.size());
  if (!items) return EFI_OUT_OF_RESOURCES;
  for (UINTN i = 0; i < BootNowItems.size(); ++i) {
    const CHAR16* name = BootNowItems[i].Name;
    items[i].StringId = name ? AddStringInAllLanguages(OWN_HII_PACKAGE, name) : HIDDEN_ITEM_STRING;
  }
  BootNowChoice = 0;
  UINT16 selection = 0;
  const EFI_STATUS status =
      services->ShowPostMenu(ProgramHiiHandle, STR_SELECT_BOOT_DEVICE, STR_BOOT_MENU_LEGEND, items.data(),
                             static_cast<UINT16>(items.size()), &selection);
  if (status == EFI_ABORTED) {
    InvokeBeforeBootHook();
    BootNowChoice = 0;
  } else if (!EFI_ERROR(status)) {
    BootNowChoice = selection;
  }
  return status;
}

void ShowDefaultBootMenu() {
  SelectTextMode();
  ClearTextScreen(GRAY_ON_BLACK);
  auto* in = ConIn();
  if (!in || BootNowItems.empty()) return;
  UINTN first = 0;
  UINTN highlighted = 0;
  for (;;) {
    DrawDefaultBootMenu(first, highlighted);
    UINTN index = 0;
    ProgramBootServices->WaitForEvent(1, &in->WaitForKey, &index);
    EFI_INPUT_KEY key{};
    if (EFI_ERROR(in->ReadKeyStroke(in, &key))) continue;
    if (key.ScanCode == SCAN_UP && highlighted > 0) {
      highlighted -= 1;
      first = std::min(first, highlighted);
    } else if (key.ScanCode == SCAN_DOWN && highlighted + 1 < BootNowItems.size()) {
      highlighted += 1;
      if (highlighted >= first + BOOT_MENU_VISIBLE_ITEMS) first = highlighted - BOOT_MENU_VISIBLE_ITEMS + 1;
    } else if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      BootNowChoice = static_cast<UINT16>(highlighted);
      return;
    } else if (key.ScanCode == SCAN_ESC) {
      BootNowChoice = 0;
      InvokeBeforeBootHook();
      return;
    }
  }
}

void BootSelectedBootNowEntry() {
  if (SetupRequested != 1) BootBootNowEntry(BootNowChoice);
}
