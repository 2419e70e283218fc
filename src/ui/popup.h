// Boxes drawn over the screen, and the selection list in such a box.
#pragma once

#include "screen/text_screen.h"
#include "uefi/oem/post_services.h"  // POPUP_LIST_ITEM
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
