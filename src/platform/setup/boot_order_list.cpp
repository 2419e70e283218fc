// The boot-order list: the user drags an entry (Enter picks it up, Up and Down carry it, Enter drops it)
// and switches entries on and off with F5. In menu mode the same list is the POST boot-device menu.
#include <algorithm>
#include <cstring>

#include "boot/keys.h"
#include "boot/legacy.h"
#include "boot/post_services.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "platform/setup/boot_order.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "uefi/oem/setup_variable.h"
#include "ui/controls/order_popup.h"
#include "ui/message_box.h"
#include "ui/popup_services.h"
#include "ui/upcalls.h"

constinit UINT8 LegacyChangeRefused = 0;

namespace {

EFI_STATUS CreateBootOrderListControl(UI_OBJECT** object);
EFI_STATUS DestroyBootOrderListControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeBootOrderListControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawBootOrderListControl(UI_OBJECT* object);
EFI_STATUS HandleBootOrderListControlInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS MeasureBootOrderListControl(UI_CONTROL* control, PAGE_FRAME* frame, UINT16* rows);

}  // namespace

constinit CONTROL_METHODS BootOrderListControlClass = {
    {{CreateBootOrderListControl, DestroyBootOrderListControl, InitializeBootOrderListControl,
      DrawBootOrderListControl, HandleBootOrderListControlInput, CallOneOfSetNotify},
     CallOneOfSetFocus,
     CallOneOfSetPosition,
     CallOneOfSetSize,
     CallOneOfSetColors},
    MeasureBootOrderListControl,
};

namespace {

// The variable GUID of the boot-order question of the firmware's own forms.
constexpr EFI_GUID BOOT_ORDER_QUESTION_GUID = "EF7EAE21-2830-4FB0-98AF-11960CADBB4B"_guid;

constexpr UINTN SETUP_SIZE = 440;
constexpr UINTN SETUP_LEGACY_SUPPORT = 406;
constexpr UINTN SETUP_LEGACY_CLEARED = 412;
constexpr UINTN SETUP_LEGACY_MODE_FIRST = 413;
constexpr UINTN SETUP_LEGACY_MODE_SECOND = 414;
constexpr VARIABLE_ID SETUP_VARIABLE_ID{u"Setup", SETUP_GUID};

constexpr UINT8 DISABLED_COLOR = 0x08;
constexpr UINT8 DRAG_ATTRIBUTE = 0x70;
constexpr CHAR16 CURRENT_MARK = u'\u25BA';
constexpr CHAR16 DRAG_MARK = u'\u21F3';
constexpr UINT32 REFUSAL_BOX_FLAGS = 4;

// The index of the "Legacy Boot Sources" header, found at the first key; 0 while not known.
constinit UINT8 LegacyHeaderIndex = 0;
// The legacy-boot-support value last seen, 0xFF before the first look.
constinit UINT8 LastLegacySupport = 0xFF;

BOOT_ORDER_LIST_CONTROL& AsList(UI_OBJECT* object) { return *static_cast<BOOT_ORDER_LIST_CONTROL*>(object); }

void ReleaseList(BOOT_ORDER_LIST_CONTROL& control) { control.Items.Reset(); }

EFI_STATUS CreateBootOrderListControl(UI_OBJECT** object) {
  return CreateOfClass<BOOT_ORDER_LIST_CONTROL>(object, &OneOfControlClass, BootOrderListControlClass);
}

EFI_STATUS DestroyBootOrderListControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<BOOT_ORDER_LIST_CONTROL>(object, freeObject, &OneOfControlClass, ReleaseList);
}

EFI_STATUS InitializeBootOrderListControl(UI_OBJECT* object, const void* data) {
  const auto* record = static_cast<const CONTROL_RECORD*>(data);
  const VARIABLE_RECORD* variable = GetVariableRecord(record->VariableIndex);
  if (variable && variable->Guid == BOOT_ORDER_QUESTION_GUID) {
    BOOT_ORDER_LIST_CONTROL& control = AsList(object);
    TRY(BuildBootOrderItems(&control, record));
    control.Current = 0;
    return EFI_SUCCESS;
  }
  // Any other ordered list is edited in the core's popup.
  object->Methods = &OrderPopupControlClass;
  return OrderPopupControlClass.Initialize(object, data);
}

EFI_STATUS MeasureBootOrderListControl(UI_CONTROL* control, PAGE_FRAME*, UINT16* rows) {
  *rows = static_cast<UINT16>(AsList(control).ItemCount() + 1);
  return EFI_SUCCESS;
}

bool IsHardDiskGroupEntry(const BOOT_ORDER_ITEM& item) {
  return item.Class == BOOT_CLASS_HARD_DISK && item.Has(BOOT_ITEM_MOVABLE) && !item.Has(BOOT_ITEM_DEVICE) &&
         !item.Has(BOOT_ITEM_HEADER);
}

// Setup bytes, from the cache.
std::optional<UINT32> SetupVariableIndex() {
  UINT32 index = 0;
  if (EFI_ERROR(FindVariableByName(SETUP_VARIABLE_ID.Name, SETUP_VARIABLE_ID.Guid, &index)))
    return std::nullopt;
  return index;
}

bool ReadCachedSetup(UINT8 (&setup)[SETUP_SIZE]) {
  const auto index = SetupVariableIndex();
  return index && !EFI_ERROR(ReadVariableCache(*index, 0, SETUP_SIZE, setup));
}

// Drawing

EFI_STATUS DrawBootOrderListItems(BOOT_ORDER_LIST_CONTROL& control) {
  EFI_STATUS result = EFI_SUCCESS;
  if (control.Record.Conditional) {
    const UINT8 condition = control.Condition();
    if (condition == COND_GRAYED) {
      result = CONTROL_DRAWN_GRAYED;
    } else if (condition != COND_NORMAL) {
      return EFI_UNSUPPORTED;
    }
  }
  const BOOT_ORDER_ITEM* current = control.CurrentItem();
  const bool dragging = control.DragMode != 0;
  const bool draggingHardDisks = dragging && current && IsHardDiskGroupEntry(*current);
  const UINT16 first = control.MenuMode ? control.FirstVisible : 0;
  const UINT16 last = control.MenuMode ? control.LastVisible : static_cast<UINT16>(control.ItemCount() - 1);

  UINT64 row = control.Row;
  bool withCurrentGroup = false;
  for (UINT16 index = first; index <= last && index < control.ItemCount(); ++index) {
    const BOOT_ORDER_ITEM& item = control.Items[index];
    if (index == control.Current)
      withCurrentGroup = draggingHardDisks;
    else if (!item.Has(BOOT_ITEM_DEVICE))
      withCurrentGroup = false;
    if (item.Has(BOOT_ITEM_HIDDEN)) continue;

    PoolString name = GetHiiString(control.OptionHandle, item.StringId);
    StringView trimmed = name ? name.view() : StringView();
    while (!trimmed.empty() && trimmed.front() == u' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == u' ') trimmed.remove_suffix(1);
    const bool isCurrent = index == control.Current;
    UINT8 attribute = isCurrent ? (control.FocusedValueBackground | control.FocusedValueForeground)
                                : (control.Background | control.Foreground);
    PoolString text;
    if (!item.Has(BOOT_ITEM_ENABLED)) {
      const PoolString disabled = GetOwnPackageString(STR_ITEM_DISABLED);
      const PoolString base = DuplicateString(trimmed);
      text = Format(u"%c%s : %s", isCurrent ? CURRENT_MARK : u' ', base, disabled);
      if (!isCurrent) attribute = control.Background | DISABLED_COLOR;
    } else {
      const PoolString base = DuplicateString(trimmed);
      text = Format(u"%c%s", isCurrent ? CURRENT_MARK : u' ', base);
    }
    if (dragging && (isCurrent || withCurrentGroup)) attribute = DRAG_ATTRIBUTE;
    const UINT64 indent = item.Has(BOOT_ITEM_HEADER) ? 0 : item.Has(BOOT_ITEM_DEVICE) ? 4 : 2;
    const UINT64 column = UINT64{control.Column} + 2 + indent;
    DrawString(column, row, text.view(), attribute);
    if (dragging && isCurrent) DrawString(column, row, StringView(&DRAG_MARK, 1), attribute);
    ++row;
  }
  if (control.MenuMode) {
    const UINT64 top = control.Row >= 2 ? control.Row - 2u : 0;
    MarkRowsDirty(top, UINT64{control.Row} + control.Height + 3);
  } else {
    MarkRowsDirty(control.Row, row);
  }
  return result;
}

void DrawBootOrderFrame(BOOT_ORDER_LIST_CONTROL& control) {
  control.Row = static_cast<UINT16>(ScreenRows > control.Height ? (ScreenRows - control.Height) / 2 : 2);
  control.Column =
      static_cast<UINT16>(ScreenColumns > control.Width ? (ScreenColumns - control.Width) / 2 : 0);
  const UINT64 top = control.Row >= 2 ? control.Row - 2u : 0;
  FillRectangle(control.Column, top, control.Width, UINT64{control.Height} + 6, control.Attribute());
  DrawBorder(control.Column, top, control.Width, 3);
  DrawBorder(control.Column, UINT64{control.Row} + control.Height - 1, control.Width, 5);
  DrawBorder(control.Column, top, control.Width, UINT64{control.Height} + 6);
  if (const PoolString title = GetHiiString(control.OptionHandle, control.Prompt)) {
    DrawCenteredPopupLine(&control, title.c_str(), static_cast<UINT16>(control.Row - 1));
  }
  for (UINT16 line = 0; line < 3; ++line) {
    if (const PoolString help = GetHiiString(control.OptionHandle, control.HelpId[line])) {
      DrawCenteredPopupLine(&control, help.c_str(), static_cast<UINT16>(control.Row + control.Height + line));
    }
  }
}

EFI_STATUS DrawBootOrderListControl(UI_OBJECT* object) {
  BOOT_ORDER_LIST_CONTROL& control = AsList(object);
  if (control.MenuMode) DrawBootOrderFrame(control);
  return DrawBootOrderListItems(control);
}

// Moving entries

bool Movable(const BOOT_ORDER_ITEM& item) { return item.Has(BOOT_ITEM_MOVABLE); }
bool Device(const BOOT_ORDER_ITEM& item) { return item.Has(BOOT_ITEM_DEVICE); }
bool Usb(const BOOT_ORDER_ITEM& item) { return item.Has(BOOT_ITEM_USB); }

// Moves the entry at `from` to stand at `to` (indices of the list before the move).
void MoveEntry(PoolArray<BOOT_ORDER_ITEM>& items, UINTN from, UINTN to) {
  if (from < to) {
    std::rotate(items.begin() + from, items.begin() + from + 1, items.begin() + to + 1);
  } else if (to < from) {
    std::rotate(items.begin() + to, items.begin() + from, items.begin() + from + 1);
  }
}

// Moves the block [first, last] so that it starts at `to`.
void MoveBlock(PoolArray<BOOT_ORDER_ITEM>& items, UINTN first, UINTN last, UINTN to) {
  if (to < first) {
    std::rotate(items.begin() + to, items.begin() + first, items.begin() + last + 1);
  } else if (to > first) {
    std::rotate(items.begin() + first, items.begin() + last + 1, items.begin() + to + (last - first) + 1);
  }
}

UINTN RunEnd(const PoolArray<BOOT_ORDER_ITEM>& items, UINTN from, bool (*in)(const BOOT_ORDER_ITEM&)) {
  UINTN end = from;
  while (end + 1 < items.size() && in(items[end + 1])) ++end;
  return end;
}

EFI_STATUS MoveBootListItem(BOOT_ORDER_LIST_CONTROL& control, bool up) {
  auto& items = control.Items;
  const UINTN count = items.size();
  const UINTN current = control.Current;
  if (current >= count) return EFI_UNSUPPORTED;
  const BOOT_ORDER_ITEM item = items[current];

  if (Device(item) && Usb(item)) {
    const UINTN end = RunEnd(items, current, Usb);
    if (!up) {
      if (end + 1 >= count || !Device(items[end + 1]) || Usb(items[end + 1])) return EFI_UNSUPPORTED;
      MoveEntry(items, end + 1, current);
      control.Current = static_cast<UINT16>(current + 1);
    } else {
      if (current == 0 || !Device(items[current - 1])) return EFI_UNSUPPORTED;
      MoveEntry(items, current - 1, end);
      control.Current = static_cast<UINT16>(current - 1);
    }
    return EFI_SUCCESS;
  }
  if (Device(item)) {
    if (!up) {
      if (current + 1 < count && Usb(items[current + 1])) {
        const UINTN end = RunEnd(items, current + 1, Usb);
        MoveEntry(items, current, end);
        control.Current = static_cast<UINT16>(end);
      } else if (current + 1 < count && Device(items[current + 1])) {
        std::swap(items[current], items[current + 1]);
        control.Current = static_cast<UINT16>(current + 1);
      } else {
        return EFI_UNSUPPORTED;
      }
    } else {
      if (current > 0 && Usb(items[current - 1])) {
        UINTN start = current - 1;
        while (start > 0 && Usb(items[start - 1])) --start;
        MoveEntry(items, current, start);
        control.Current = static_cast<UINT16>(start);
      } else if (current > 0 && Device(items[current - 1]) && !Usb(items[current - 1])) {
        std::swap(items[current], items[current - 1]);
        control.Current = static_cast<UINT16>(current - 1);
      } else {
        return EFI_UNSUPPORTED;
      }
    }
    return EFI_SUCCESS;
  }
  if (!Movable(item)) return EFI_UNSUPPORTED;

  const UINTN ownEnd = RunEnd(items, current, Device);  // the entry and its device entries
  if (!up) {
    const UINTN next = ownEnd + 1;
    if (next >= count || !Movable(items[next]) || Device(items[next]) || items[next].Has(BOOT_ITEM_HEADER)) {
      return EFI_UNSUPPORTED;
    }
    const UINTN nextEnd = RunEnd(items, next, Device);
    // The next group and its devices go in front of the dragged entry and its devices.
    MoveBlock(items, next, nextEnd, current);
    control.Current = static_cast<UINT16>(current + (nextEnd - next + 1));
    return EFI_SUCCESS;
  }
  if (current == 0) return EFI_UNSUPPORTED;
  const BOOT_ORDER_ITEM& above = items[current - 1];
  if (!Movable(above) && !Device(above)) return EFI_UNSUPPORTED;
  if (above.Has(BOOT_ITEM_HEADER)) return EFI_UNSUPPORTED;
  // The entry above, or the group that owns the device entries above.
  UINTN target = current - 1;
  while (target > 0 && Device(items[target])) --target;
  if (Device(items[target]) || !Movable(items[target]) || items[target].Has(BOOT_ITEM_HEADER)) {
    return EFI_UNSUPPORTED;
  }
  MoveBlock(items, current, ownEnd, target);
  control.Current = static_cast<UINT16>(target);
  return EFI_SUCCESS;
}

// Dragging a legacy group across another also swaps their records of the legacy order.
void SwapLegacyRecords(BOOT_ORDER_LIST_CONTROL& control, bool up) {
  const auto& items = control.Items;
  const UINTN current = control.Current;
  const auto usable = [](UINT16 itemClass) -> UINT16 {
    if (itemClass == BOOT_CLASS_USB && !HasUsbLegacyGroup) return 0xFF;
    if (itemClass == BOOT_CLASS_HARD_DISK && !HasHddLegacyGroup) return 0xFF;
    return itemClass;
  };
  const UINT16 dragged = usable(items[current].Class);
  UINT16 other = 0xFF;
  UINTN otherIndex = current;
  if (!up) {
    for (UINTN index = current + 1; index < items.size(); ++index) {
      if (Device(items[index])) continue;
      other = usable(items[index].Class);
      otherIndex = index;
      break;
    }
  } else {
    for (UINTN index = current; index-- > LegacyHeaderIndex + 1u;) {
      if (Device(items[index])) continue;
      other = usable(items[index].Class);
      otherIndex = index;
      break;
    }
  }
  if (dragged == 0xFF || other == 0xFF) return;

  const UINT16 upperClass = up ? other : dragged;
  const UINTN upperIndex = up ? otherIndex : current;
  UINTN nth = 0;
  if (upperClass == BOOT_CLASS_NETWORK && NetworkLegacyGroupCount >= 2) {
    for (UINTN index = LegacyHeaderIndex + 1u; index < upperIndex; ++index) {
      if (items[index].Class == BOOT_CLASS_NETWORK) ++nth;
    }
  }
  const auto upper = FindLegacyRecord(upperClass, nth);
  if (!upper) return;
  const UINTN nextOffset = upper->Offset + upper->Size;
  const auto next = ReadLegacyGroup(LegacyDevOrderCopy, nextOffset);
  if (!next) return;
  const UINTN nextSize = next->End() - next->Offset;
  // The two records change places.
  UINT8* base = LegacyDevOrderCopy.data() + upper->Offset;
  std::rotate(base, base + upper->Size, base + upper->Size + nextSize);
}

void FindLegacyHeader(BOOT_ORDER_LIST_CONTROL& control) {
  if (LegacyHeaderIndex != 0 || control.ItemCount() < 2) return;
  for (UINT16 index = 1; index < control.ItemCount(); ++index) {
    if (control.Items[index].Has(BOOT_ITEM_HEADER)) {
      LegacyHeaderIndex = static_cast<UINT8>(index);
      return;
    }
  }
}

void DragStep(BOOT_ORDER_LIST_CONTROL& control, bool up) {
  const auto& items = control.Items;
  const UINTN current = control.Current;
  const UINTN neighbour = up ? current - 1 : current + 1;
  if (!Movable(items[current]) || !Movable(items[neighbour])) return;
  if (up && items[neighbour].Has(BOOT_ITEM_HEADER)) return;
  if (current < LegacyHeaderIndex || Device(items[current])) {
    MoveBootListItem(control, up);
    return;
  }
  SwapLegacyRecords(control, up);
  MoveBootListItem(control, up);
}

EFI_STATUS HandleBootOrderListControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  BOOT_ORDER_LIST_CONTROL& control = AsList(object);
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  const KEY_CODE_DATA key = reader->Pending.Key;
  const UINT32 command = MapKeyToAction(&key);
  FindLegacyHeader(control);
  const UINT16 count = control.ItemCount();
  if (count == 0) return command == UI_CMD_ABORT ? EFI_UNSUPPORTED : EFI_SUCCESS;
  const UINT16 last = count - 1;
  const bool dragging = control.DragMode != 0;

  switch (command) {
    case UI_CMD_SELECT:
      if (control.MenuMode) {
        control.Report(&control.Current);
      } else if (const BOOT_ORDER_ITEM* item = control.CurrentItem(); item && !item->Has(BOOT_ITEM_HEADER)) {
        control.DragMode = dragging ? 0 : 1;
      }
      return EFI_SUCCESS;
    case UI_CMD_UP:
      if (dragging) {
        if (control.Current >= 2) DragStep(control, true);
        return EFI_SUCCESS;
      }
      // The cursor skips hidden items.
      for (UINT16 index = control.Current; index > 0;) {
        --index;
        if (!control.Items[index].Has(BOOT_ITEM_HIDDEN)) {
          control.Current = index;
          break;
        }
      }
      return EFI_SUCCESS;
    case UI_CMD_DOWN:
      if (dragging) {
        if (control.Current < last) DragStep(control, false);
        return EFI_SUCCESS;
      }
      if (control.Current >= last) return EFI_SUCCESS;
      if (control.Current == LegacyHeaderIndex && LegacyHeaderIndex != 0 &&
          !control.Items[control.Current].Has(BOOT_ITEM_ENABLED)) {
        return EFI_SUCCESS;
      }
      for (UINT16 index = control.Current + 1; index < count; ++index) {
        if (!control.Items[index].Has(BOOT_ITEM_HIDDEN)) {
          control.Current = index;
          break;
        }
      }
      return EFI_SUCCESS;
    case UI_CMD_PAGE_UP:
    case UI_CMD_PAGE_DOWN: {
      if (!control.MenuMode) return EFI_SUCCESS;
      const bool upward = command == UI_CMD_PAGE_UP;
      if (count <= ScreenRows - 11) {
        control.Current = upward ? control.FirstVisible : control.LastVisible;
      } else {
        const int step = control.Height > 3 ? control.Height - 3 : 1;
        const int moved = static_cast<int>(control.Current) + (upward ? -step : step);
        control.Current = static_cast<UINT16>(std::clamp(moved, 0, static_cast<int>(last)));
      }
      return EFI_SUCCESS;
    }
    case UI_CMD_ABORT: control.Current = 0; return EFI_UNSUPPORTED;
    default: return EFI_UNSUPPORTED;
  }
}

// Switching entries

EFI_STATUS FindBootItemByState(const BOOT_ORDER_LIST_CONTROL& control, UINT16 itemClass, UINT16* index,
                               bool hidden) {
  const auto& items = control.Items;
  if (itemClass == BOOT_CLASS_LEGACY_HEADER) {
    const bool exists = std::any_of(items.begin(), items.end(), [](const BOOT_ORDER_ITEM& item) {
      return item.Class == BOOT_CLASS_LEGACY_HEADER;
    });
    if (!exists) return EFI_UNSUPPORTED;
  }
  for (UINT16 position = 0; position < control.ItemCount(); ++position) {
    const BOOT_ORDER_ITEM& item = items[position];
    if (!Movable(item) || item.Has(BOOT_ITEM_HIDDEN) != hidden) continue;
    const bool matches = itemClass == BOOT_CLASS_HARD_DISK
                             ? item.Class == BOOT_CLASS_HARD_DISK && !Device(item)
                         : itemClass == BOOT_CLASS_UEFI ? item.Class == BOOT_CLASS_UEFI
                                                        : item.Class != BOOT_CLASS_UEFI;
    if (matches) {
      *index = position;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// The header's switch shows or hides every item of its section.
void SwitchSection(BOOT_ORDER_LIST_CONTROL& control, UINT16 sectionClass, bool on) {
  UINT16 index = 0;
  while (!EFI_ERROR(FindBootItemByState(control, sectionClass, &index, on))) {
    control.Items[index].Set(BOOT_ITEM_HIDDEN, !on);
    control.Items[index].Set(BOOT_ITEM_ENABLED, on);
  }
}

}  // namespace

EFI_STATUS ToggleBootItemEnabled(BOOT_ORDER_LIST_CONTROL* control) {
  BOOT_ORDER_ITEM* current = control->CurrentItem();
  if (!current) return EFI_UNSUPPORTED;
  const bool on = !current->Has(BOOT_ITEM_ENABLED);
  bool changed = false;
  auto& items = control->Items;
  switch (current->Class) {
    case 1:
    case BOOT_CLASS_CD_ROM:
    case 4:
    case BOOT_CLASS_USB:
    case BOOT_CLASS_NETWORK:
      if (Movable(*current)) {
        current->Set(BOOT_ITEM_ENABLED, on);
        changed = true;
      }
      break;
    case BOOT_CLASS_HARD_DISK:
      if (IsHardDiskGroupEntry(*current)) {
        current->Set(BOOT_ITEM_ENABLED, on);
        for (UINTN index = control->Current + 1u;
             index < items.size() && items[index].Class == BOOT_CLASS_HARD_DISK; ++index) {
          items[index].Set(BOOT_ITEM_ENABLED, on);
          items[index].Set(BOOT_ITEM_HIDDEN, !on);
        }
        changed = true;
      } else if (Device(*current) && Usb(*current)) {
        for (UINTN index = control->Current; index < items.size() && Usb(items[index]); ++index) {
          items[index].Set(BOOT_ITEM_ENABLED, on);
        }
        changed = true;
      } else if (Device(*current)) {
        current->Set(BOOT_ITEM_ENABLED, on);
        changed = true;
      }
      break;
    case BOOT_CLASS_UEFI:
      if (Movable(*current)) {
        current->Set(BOOT_ITEM_ENABLED, on);
      } else {
        current->Set(BOOT_ITEM_ENABLED, on);
        SwitchSection(*control, BOOT_CLASS_UEFI, on);
      }
      changed = true;
      break;
    case BOOT_CLASS_LEGACY_HEADER: {
      UINT8 setup[SETUP_SIZE] = {};
      if (!ReadCachedSetup(setup) || setup[SETUP_LEGACY_SUPPORT] == 0) return EFI_UNSUPPORTED;
      current->Set(BOOT_ITEM_ENABLED, on);
      SwitchSection(*control, BOOT_CLASS_LEGACY_HEADER, on);
      changed = true;
      break;
    }
    default: break;
  }
  // The USB disks of the hard-disk group stand behind their shared entry.
  for (BOOT_ORDER_ITEM& item : items) {
    if (item.Class == BOOT_CLASS_HARD_DISK && Usb(item) && item.BbsIndex != ALL_USB_HARD_DRIVES_BBS_INDEX) {
      item.Flags |= BOOT_ITEM_HIDDEN;
    }
  }
  return changed ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

void CheckLegacyItemAllowed(BOOT_ORDER_LIST_CONTROL* control) {
  UINT8 setup[SETUP_SIZE] = {};
  const bool read = ReadCachedSetup(setup);
  const BOOT_ORDER_ITEM* current = control->CurrentItem();
  if (read && setup[SETUP_LEGACY_SUPPORT] == 0 && current && current->Class == BOOT_CLASS_LEGACY_HEADER) {
    const PoolString title = GetOwnPackageString(STR_LEGACY_REFUSED_TITLE);
    const PoolString message = GetOwnPackageString(STR_LEGACY_REFUSED);
    WidePopupFlag = true;
    ShowMessageBoxEx(title.c_str(), message.c_str(), nullptr, REFUSAL_BOX_FLAGS, MESSAGE_BOX_OK, nullptr, 0,
                     nullptr, 0, nullptr, nullptr);
    WidePopupFlag = false;
    LegacyChangeRefused = 1;
    return;
  }
  LegacyChangeRefused = 0;
}

EFI_STATUS SyncLegacyItemsWithSetup() {
  if (LastLegacySupport == 0xFF) {
    UINT8 stored[SETUP_SIZE] = {};
    if (!EFI_ERROR(ReadFixedVariable(SETUP_VARIABLE_ID, MutableBytes(stored, sizeof(stored))))) {
      LastLegacySupport = stored[SETUP_LEGACY_SUPPORT];
    }
  }
  UINT8 setup[SETUP_SIZE] = {};
  const auto index = SetupVariableIndex();
  if (!index || EFI_ERROR(ReadVariableCache(*index, 0, SETUP_SIZE, setup))) return EFI_NOT_FOUND;
  if (setup[SETUP_LEGACY_SUPPORT] == LastLegacySupport) return EFI_SUCCESS;
  LastLegacySupport = setup[SETUP_LEGACY_SUPPORT];
  const bool on = LastLegacySupport == 1;

  const auto pageNumber = FindSetupPage(SETUP_PAGE_CLASS, SETUP_PAGE_SUBCLASS, FORM_BOOT_ORDER);
  if (!pageNumber || !SetupApplication || *pageNumber >= SetupApplication->PageCount()) return EFI_SUCCESS;
  const UI_PAGE* page = SetupApplication->Pages[*pageNumber];
  PAGE_FRAME* main = page ? page->MainFrame() : nullptr;
  if (!main) return EFI_SUCCESS;
  for (UI_CONTROL* control : main->Controls) {
    if (!control || control->Methods != &BootOrderListControlClass) continue;
    auto& list = AsList(control);
    bool inLegacy = false;
    for (UINTN position = 0; position < list.Items.size(); ++position) {
      BOOT_ORDER_ITEM& item = list.Items[position];
      if (item.Class == BOOT_CLASS_LEGACY_HEADER) inLegacy = true;
      if (!inLegacy) continue;
      if (!on) {
        item.Set(BOOT_ITEM_ENABLED, false);
        item.Set(BOOT_ITEM_HIDDEN, !item.Has(BOOT_ITEM_HEADER));
      } else {
        item.Set(BOOT_ITEM_ENABLED, true);
        const bool afterUsb =
            position > 0 && Device(list.Items[position - 1]) && Usb(list.Items[position - 1]);
        item.Set(BOOT_ITEM_HIDDEN, Device(item) && Usb(item) && afterUsb);
      }
    }
    setup[SETUP_LEGACY_MODE_FIRST] = on ? 2 : 1;
    setup[SETUP_LEGACY_MODE_SECOND] = on ? 2 : 1;
    setup[SETUP_LEGACY_CLEARED] = 0;
    WriteVariableCache(*index, 0, SETUP_SIZE, setup);
    ApplyBootOrderEdits(&list);
  }
  return EFI_SUCCESS;
}

PoolString GetPageHelpBar(const UI_PAGE* page) {
  EFI_STRING_ID id = STR_BAR_ACCEPT_CANCEL;
  switch (SetupFormIdOf(page->Info)) {
    case FORM_INFORMATION: id = STR_PRESS_ANY_KEY; break;
    case FORM_EXIT_ONLY: id = STR_BAR_EXIT; break;
    case FORM_CONFIGURATION:
    case FORM_CONFIGURATION_LOCKED: id = STR_BAR_CONFIGURE_BACK; break;
    case FORM_BOOT_ORDER: {
      const PAGE_FRAME* main = page->MainFrame();
      UI_CONTROL* selected = main ? main->SelectedControl() : nullptr;
      if (!selected || selected->Methods != &BootOrderListControlClass) break;
      auto& list = AsList(selected);
      const BOOT_ORDER_ITEM* item = list.CurrentItem();
      if (!item) break;
      const bool enabled = item->Has(BOOT_ITEM_ENABLED);
      if (list.DragMode) {
        id = enabled ? STR_BAR_DRAGGING_ENABLED : STR_BAR_DRAGGING_DISABLED;
      } else if (item->Has(BOOT_ITEM_HEADER)) {
        id = enabled ? STR_BAR_HEADER_ENABLED : STR_BAR_HEADER_DISABLED;
      } else {
        id = enabled ? STR_BAR_ENTRY_ENABLED : STR_BAR_ENTRY_DISABLED;
      }
      break;
    }
    default: break;
  }
  return GetOwnPackageString(id);
}

void DrawCenteredPopupLine(UI_CONTROL* control, const CHAR16* text, UINT16 row) {
  const UINTN cells = control->Width > 2 ? control->Width - 2u : 0;
  PoolString cut = DuplicateString(text);
  if (cut && DisplayCells(cut.view()) > cells) cut.Truncate(GetFittingLength(cut.view(), cells));
  const PoolString line = Format(u" %s ", cut);
  DrawAlignedString(0, ScreenColumns, row, TEXT_ALIGN_CENTER, line.view(), 0);
}
