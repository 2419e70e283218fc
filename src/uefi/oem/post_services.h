// The driver's own interface for the platform's boot-device selection: run POST to boot, POST messages
// and cursor, logo-screen text, message, information, progress and text-input boxes, the progress bar,
// the POST menu and the POST state.
#pragma once

#include "uefi/base.h"

struct MESSAGE_BOX_HOT_KEY;
struct TEXT_INPUT_ITEM;

enum POPUP_ITEM_STATE : UINT8 {
  POPUP_ITEM_NORMAL = 0,
  POPUP_ITEM_UNSELECTABLE = 1,    // shown, not selectable
  POPUP_ITEM_HIDDEN_HOT_KEY = 2,  // hidden, but its hot key still reports it
  POPUP_ITEM_HIDDEN = 3,          // hidden; the list leaves its hot key to the list's caller
};

// Called by the owner of a list for the item chosen: (its context, the menu, the selection).
using POPUP_ITEM_HANDLER = EFI_STATUS (*)(void* context, void* menu, UINT16* selection);

// One item of a caller's popup list, as ShowPostMenu takes it.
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

// The caller's check of each character typed into a text-input box: (field index, character, the
// field's text so far) -> accept.
using TEXT_INPUT_FILTER = BOOLEAN (*)(UINT16 field, CHAR16 character, CHAR16* text);

// The platform replaces AppendPostText and LeaveLogoScreen while it runs its own POST message mode.
struct POST_SERVICES_PROTOCOL {
  static constexpr EFI_GUID Guid = "8A91B1E1-56C7-4ADC-ABEB-1C2CA1729EFF"_guid;

  EFI_STATUS (*RunBootManager)();
  EFI_STATUS (*AddPostLine)(const CHAR16* text);
  EFI_STATUS (*AppendPostText)(const CHAR16* text, UINT64 mode);
  EFI_STATUS(*DrawLogoScreenText)
  (const CHAR16* text, UINT64 x, UINT64 y, UINT32 alignment, UINT32 foreground, UINT32 background);
  EFI_STATUS (*ShowMessageBox)(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection);
  EFI_STATUS (*LeaveLogoScreen)();
  EFI_STATUS (*SetPostCursorPosition)(UINT64 column, UINT64 row);
  EFI_STATUS (*GetPostCursorPosition)(UINT64* column, UINT64* row);
  EFI_STATUS (*InitProgressBar)(UINT64 x, UINT64 y, UINT64 width, UINT64 height, UINT64 steps);
  EFI_STATUS (*UpdateProgressBar)();
  UINT32 (*GetPostState)();
  EFI_STATUS (*ShowInfoBox)(const CHAR16* title, const CHAR16* message, UINT64 seconds, EFI_EVENT* event);
  EFI_STATUS (*SetPostTextAttribute)(UINT8 attribute);
  EFI_STATUS(*ShowPostMenu)
  (EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken, POPUP_LIST_ITEM* items, UINT16 count,
   UINT16* selection);
  EFI_STATUS(*ShowMessageBoxEx)
  (const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT32 flags, UINT8 boxType,
   const UINT16* optionIds, UINT16 optionCount, const MESSAGE_BOX_HOT_KEY* hotKeys, UINT16 hotKeyCount,
   UINT8* selection, MESSAGE_BOX_HOT_KEY* pressed);
  EFI_STATUS(*ShowProgressBox)
  (UINT8 operation, const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT64 percent,
   void** box, MESSAGE_BOX_HOT_KEY* pressed);
  EFI_STATUS (*GetPostTextAttribute)(UINT8* attribute);
  EFI_STATUS(*ShowTextInputBox)
  (EFI_HII_HANDLE package, EFI_STRING_ID title, TEXT_INPUT_ITEM* items, UINT16 itemCount,
   TEXT_INPUT_FILTER filter);
};
static_assert(sizeof(POST_SERVICES_PROTOCOL) == 18 * sizeof(void*));
