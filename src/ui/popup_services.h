// The modal boxes that code outside the setup screen can show: the message, extended, progress, info
// and text-input boxes of the POST services, which the setup and the boot manager use as well.
#pragma once

#include "uefi/oem/post_services.h"
#include "ui/message_box.h"

// Runs a box of the descriptor until a button is chosen: 0 the first, 1 the second or Esc,
// MESSAGE_BOX_NOT_SHOWN when no box could be made.
UINT8 RunMessageBox(MESSAGE_BOX_DESCRIPTOR* descriptor, UINT8 type);
UINT8 RunMessageBoxLoop(MESSAGE_BOX* box);
void StoreMessageBoxChoice(void* container, UI_OBJECT* box, void* data);
void StoreMessageBoxExChoice(void* container, UI_OBJECT* box, void* data);

EFI_STATUS RunTextMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection);

// A key that ends an extended box, and the key reported back.
struct MESSAGE_BOX_HOT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
};
static_assert(sizeof(MESSAGE_BOX_HOT_KEY) == 8);

// Flags of an extended box: the box style, and this bit to clear the screen first.
inline constexpr UINT32 MESSAGE_BOX_CLEAR_SCREEN = 0x1000;

EFI_STATUS RunMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT32 flags,
                           UINT8 boxType, const UINT16* optionIds, UINT16 optionCount,
                           const MESSAGE_BOX_HOT_KEY* hotKeys, UINT16 hotKeyCount, UINT8* selection,
                           MESSAGE_BOX_HOT_KEY* pressed);

enum PROGRESS_BOX_OPERATION : UINT8 {
  PROGRESS_BOX_CREATE = 1,
  PROGRESS_BOX_UPDATE = 2,
  PROGRESS_BOX_CLOSE = 3
};

// *box is the box made by the create operation, given back to the others.
EFI_STATUS RunProgressBox(UINT8 operation, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                          UINT64 percent, void** box, MESSAGE_BOX_HOT_KEY* pressed);

// The info box that is open, or null.
extern constinit MESSAGE_BOX* InfoBox;

// Shows a box without buttons at once; with seconds not 0 it goes away by itself after them.
EFI_STATUS OpenInfoBox(const CHAR16* title, const CHAR16* message, UINT64 seconds, EFI_EVENT* event);
void CloseInfoBox(EFI_EVENT event, void* context);

enum TEXT_INPUT_FILTER_KIND : UINT8 {
  TEXT_INPUT_DIGITS = 1,
  TEXT_INPUT_LETTERS = 2,
  TEXT_INPUT_LETTERS_OR_DIGITS = 3,
  TEXT_INPUT_CALLER_FILTER = 4,
};

// One field of a text-input box. It crosses the POST services interface.
struct TEXT_INPUT_ITEM {
  EFI_STRING_ID LabelId;  // in the caller's package
  UINT8 MaxLength;        // characters, at least 1
  UINT8 Filter;           // TEXT_INPUT_FILTER_KIND; any other value accepts every character
  UINT8 Masked;
  UINT8 Reserved[3];
  CHAR16* Text;  // in: the initial text; out: the typed one. Room for MaxLength characters and a 0.
};
static_assert(sizeof(TEXT_INPUT_ITEM) == 16);

// EFI_ABORTED when the user left with Esc; the caller's texts are then unchanged.
EFI_STATUS RunTextInputBox(EFI_HII_HANDLE handle, EFI_STRING_ID titleId, TEXT_INPUT_ITEM* items, UINT16 count,
                           TEXT_INPUT_FILTER filter);

struct TEXT_ENTRY_POPUP;
UINT8 RunTextInputLoop(POPUP_WINDOW* window, std::span<TEXT_ENTRY_POPUP*> fields, TEXT_INPUT_ITEM* items,
                       TEXT_INPUT_FILTER filter);
EFI_STATUS DrawTextInputField(UI_OBJECT* field);

// The POST menu: the caller's items, shown from the highlighted one. A chosen item's handler runs; an
// item without one ends the menu with EFI_SUCCESS. Esc, unless hidden items have hot keys, and such a
// hot key end it with EFI_ABORTED. *selection is the highlighted item at the end.
EFI_STATUS RunPostMenuList(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken,
                           POPUP_LIST_ITEM* items, UINT16 count, UINT16* selection);
