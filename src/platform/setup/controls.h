// The platform's drawing and key handling of the core's controls, stored into their class tables at
// start-up, and its own editors of password, string and boot-order questions.
#pragma once

#include "support/colors.h"
#include "ui/controls/edit.h"
#include "ui/controls/one_of.h"
#include "ui/object.h"
#include "ui/page.h"

// Draw and HandleInput of the core's classes.
EFI_STATUS DrawCustomPageFrame(UI_OBJECT* frame);
EFI_STATUS DrawCustomTextArea(UI_OBJECT* area);
EFI_STATUS HandleCustomTextAreaInput(UI_OBJECT* area, INPUT_READER* reader);
EFI_STATUS DrawCustomOneOfControl(UI_OBJECT* control);
EFI_STATUS HandleCustomOneOfControlInput(UI_OBJECT* control, INPUT_READER* reader);
EFI_STATUS DrawCustomEditControl(UI_OBJECT* edit);
EFI_STATUS HandleCustomNumericControlInput(UI_OBJECT* numeric, INPUT_READER* reader);
EFI_STATUS DrawCustomRefControl(UI_OBJECT* ref);
EFI_STATUS DrawCustomTextControl(UI_OBJECT* text);
EFI_STATUS DrawCustomActionControl(UI_OBJECT* action);
EFI_STATUS DrawCustomPageTabControl(UI_OBJECT* tab);

// How a control draws under its condition: a hidden one draws nothing, a greyed one in dark grey.
struct DRAW_CONDITION {
  bool Hidden = false;
  bool Greyed = false;

  // What Draw returns once the control is drawn.
  EFI_STATUS Drawn() const { return Greyed ? CONTROL_DRAWN_GRAYED : EFI_SUCCESS; }
};

inline constexpr UINT8 GREYED_COLOR = EFI_DARKGRAY;

// The head of each control's Draw: the control's condition, and when it is greyed, each of `colors` (those
// that the control's look turns grey) set to dark grey.
template <class... Colors>
DRAW_CONDITION GreyOrHide(const UI_CONTROL& control, Colors&... colors) {
  if (!control.Record.Conditional) return {};
  const UINT8 condition = control.Condition();
  const DRAW_CONDITION drawn{condition != COND_NORMAL && condition != COND_GRAYED, condition == COND_GRAYED};
  if (drawn.Greyed) ((colors = GREYED_COLOR), ...);
  return drawn;
}

// The text cut to at most `cells` display cells.
PoolString CutToCells(PoolString text, UINT64 cells);

// The left column of the selected page tab, under which a top-level page's menu hangs.
extern constinit UINT8 PageTabColumn;

// The password editor: up to three masked fields (old, new, confirm) on the question's rows.
enum PASSWORD_MODE : UINT16 {
  PASSWORD_MODE_NEW = 0,     // new and confirm
  PASSWORD_MODE_CHANGE = 1,  // old, new and confirm
  PASSWORD_MODE_SINGLE = 2,  // one field
};

struct PASSWORD_ENTRY_CONTROL : EDIT_CONTROL {
  PoolString NewText;
  PoolString ConfirmText;
  EFI_STRING_ID OldLabel;
  EFI_STRING_ID NewLabel;
  EFI_STRING_ID ConfirmLabel;
  UINT16 CurrentField;
  UINT16 FieldCount;
  PASSWORD_MODE Mode;
  UINT8 LaidOut;
  UINT16 CursorColumn[3];
  UINT16 Capacity;  // characters of each field

  // The buffer of a field of the current mode, or null.
  PoolString* Field(UINT16 field);
};

void GetPasswordLabelIds(UINT16 formId, UINT16 questionId, EFI_STRING_ID* oldLabel, EFI_STRING_ID* newLabel,
                         EFI_STRING_ID* confirmLabel);
EFI_STATUS ResetTextEditBuffers(PASSWORD_ENTRY_CONTROL* control);
EFI_STATUS IsSystemIdCharAllowed(UINT16 formId, UINT16 questionId, CHAR16 character);

// The boot-order list: headers, groups and legacy device entries.
enum BOOT_DEVICE_CLASS : UINT16 {
  BOOT_CLASS_HARD_DISK = 2,
  BOOT_CLASS_CD_ROM = 3,
  BOOT_CLASS_USB = 5,
  BOOT_CLASS_NETWORK = 6,
  BOOT_CLASS_UEFI = 9,
  BOOT_CLASS_LEGACY_HEADER = 10,
  BOOT_CLASS_LAST_LEGACY = 0x7FFF,
  BOOT_CLASS_USB_HARD_DRIVE = 0x8002,
  BOOT_CLASS_CD_ROM_MEDIA = 0x8003,
  BOOT_CLASS_USB_OTHER = 0x8005,
  BOOT_CLASS_IP_NETWORK = 0x8006,
  BOOT_CLASS_UNKNOWN = 0x80FF,
  BOOT_CLASS_NONE = 0xFFFF,
};

enum BOOT_ITEM_FLAGS : UINT8 {
  BOOT_ITEM_USB = 0x01,
  BOOT_ITEM_DEVICE = 0x02,
  BOOT_ITEM_MOVABLE = 0x04,
  BOOT_ITEM_HEADER = 0x08,
  BOOT_ITEM_ENABLED = 0x10,
  BOOT_ITEM_HIDDEN = 0x20,
};

struct BOOT_ORDER_ITEM {
  EFI_STRING_ID StringId;
  UINT16 Class;
  UINT16 OptionNumber;
  UINT16 BbsIndex;
  UINT8 Flags;

  bool Has(UINT8 flag) const { return (Flags & flag) != 0; }
  void Set(UINT8 flag, bool on) { Flags = on ? (Flags | flag) : (Flags & ~flag); }
};

// The list that stands for all USB hard drives of the hard-disk group together.
inline constexpr UINT16 ALL_USB_HARD_DRIVES_BBS_INDEX = 254;

struct BOOT_ORDER_LIST_CONTROL : ONE_OF_CONTROL {
  PoolArray<BOOT_ORDER_ITEM> Items;  // Current is the cursor
  UINT16 MenuMode;
  UINT16 DragMode;
  EFI_STRING_ID HelpId[3];
  UINT16 FirstVisible;
  UINT16 LastVisible;
  UINT16 HiddenCount;

  UINT16 ItemCount() const { return static_cast<UINT16>(Items.size()); }
  BOOT_ORDER_ITEM* CurrentItem() { return Items.At(Current); }
};

EFI_STATUS ToggleBootItemEnabled(BOOT_ORDER_LIST_CONTROL* control);
void CheckLegacyItemAllowed(BOOT_ORDER_LIST_CONTROL* control);
EFI_STATUS SyncLegacyItemsWithSetup();
EFI_STATUS ApplyBootOrderEdits(BOOT_ORDER_LIST_CONTROL* control);
EFI_STATUS SaveBootOrder();
// A new string of the page's key help; null when there is none.
PoolString GetPageHelpBar(const UI_PAGE* page);
// Set by CheckLegacyItemAllowed when F5 must not change the legacy header.
extern constinit UINT8 LegacyChangeRefused;

EFI_STATUS DrawCustomDateControl(UI_OBJECT* date);
EFI_STATUS HandleCustomDateControlInput(UI_OBJECT* date, INPUT_READER* reader);
EFI_STATUS DrawCustomTimeControl(UI_OBJECT* time);
EFI_STATUS HandleCustomTimeControlInput(UI_OBJECT* time, INPUT_READER* reader);
