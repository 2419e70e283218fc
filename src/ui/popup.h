// Boxes drawn over the screen, and the selection list in such a box.
#pragma once

#include "screen/text_screen.h"
#include "ui/object.h"

// The base of every box: centred on the screen, with a border, a shadow and its title. In list mode the
// title and the help text stand in boxes of their own above and below the body.
struct POPUP_WINDOW : UI_CONTROL {
  PoolString Title;
  UINT8 FrameFlag;  // draw the border, and in a list the separator rows
  UINT16 ListMode;
  PoolString Help;
};
extern constinit CONTROL_METHODS PopupWindowClass;

EFI_STATUS CreatePopupWindow(UI_OBJECT** object);
EFI_STATUS DestroyPopupWindow(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializePopupWindow(UI_OBJECT* object, const void* record);
EFI_STATUS DrawPopupWindow(UI_OBJECT* object);
EFI_STATUS CallPopupWindowSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row);

enum POPUP_ITEM_STATE : UINT8 {
  POPUP_ITEM_NORMAL = 0,
  POPUP_ITEM_UNSELECTABLE = 1,    // shown, not selectable
  POPUP_ITEM_HIDDEN_HOT_KEY = 2,  // hidden, but its hot key still reports it
  POPUP_ITEM_HIDDEN = 3,
};

// Called by the owner of a list for the item chosen: (its context, the menu, the selection).
using POPUP_ITEM_HANDLER = EFI_STATUS (*)(void* context, void* menu, UINT16* selection);

// One item of a caller's list. It crosses the POST services interface.
struct POPUP_LIST_ITEM {
  EFI_STRING_ID StringId;  // 0: a separator row
  UINT16 Reserved2;
  UINT16 ScanCode;  // the hot key; scan code, character and pattern all 0: none
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
  UINT32 Reserved12;
  POPUP_ITEM_HANDLER Handler;
  void* Context;
  UINT8 State;  // POPUP_ITEM_STATE
  UINT8 Reserved33[7];

  bool HasHotKey() const { return ScanCode != 0 || UnicodeChar != 0 || ShiftPattern != 0; }
};
static_assert(sizeof(POPUP_LIST_ITEM) == 40);

struct POPUP_LIST_PARAMS {
  EFI_STRING_ID TitleId;  // 0: none
  UINT16 ItemCount;
  const POPUP_LIST_ITEM* Items;
  EFI_STRING_ID HelpId;          // 0: none
  const CONTROL_RECORD* Record;  // its handle names the string package; null keeps the list's own
  UINT16 HiddenCount;            // items at the end of the array that are not shown
};

// A scrolling selection list: the options of a one-of question, or the caller's items. Its notify
// function gets a pointer to the chosen index on Enter or a hot key, and null on Esc.
struct POPUP_LIST : POPUP_WINDOW {
  SavedScreen Saved;      // the screen under the list
  EFI_HII_HANDLE Handle;  // of the item strings
  UINT16 Selected;
  UINT16 FirstVisible;
  UINT16 LastVisible;  // inclusive
  UINT16 ItemCount;
  PoolArray<EFI_STRING_ID> OptionIds;  // question mode
  PoolArray<POPUP_LIST_ITEM> Items;    // list mode
  UINT8 ScrollBar;
  UINT16 HiddenCount;

  UINT16 ShownCount() const { return ItemCount - HiddenCount; }
  EFI_STRING_ID ItemString(UINT16 index) const;
  EFI_STATUS LoadItems(const POPUP_LIST_PARAMS* params);
};

struct POPUP_LIST_METHODS : CONTROL_METHODS {
  EFI_STATUS (*LoadItems)(POPUP_LIST* list, const POPUP_LIST_PARAMS* params);
};
extern constinit POPUP_LIST_METHODS PopupListClass;

inline EFI_STATUS POPUP_LIST::LoadItems(const POPUP_LIST_PARAMS* params) {
  return MethodsOf<POPUP_LIST_METHODS>(this).LoadItems(this, params);
}

EFI_STATUS CreatePopupList(UI_OBJECT** object);
EFI_STATUS DestroyPopupList(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializePopupList(UI_OBJECT* object, const void* record);
EFI_STATUS DrawPopupList(UI_OBJECT* object);
EFI_STATUS HandlePopupListInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS LoadPopupListItems(POPUP_LIST* list, const POPUP_LIST_PARAMS* params);

void SetPopupListTitle(POPUP_LIST* list, PoolString& title, EFI_STRING_ID id);
void FitPopupList(POPUP_LIST* list);

// The lines of a text as the POST text output counts them, and the widest in cells.
UINT64 MeasureTextLines(StringView text, UINT8* widest);
