// The modal boxes that code outside the setup screen can show: the message, extended, progress, info
// and text-input boxes of the POST services, which the setup and the boot manager use as well.
#pragma once

#include "boot/upcalls.h"  // the boxes that the boot manager calls: RunTextMessageBox, RunMessageBoxEx...
#include "uefi/oem/post_services.h"
#include "ui/message_box.h"

// Runs a box of the descriptor until a button is chosen: 0 the first, 1 the second or Esc,
// MESSAGE_BOX_NOT_SHOWN when no box could be made.
UINT8 RunMessageBox(MESSAGE_BOX_DESCRIPTOR* descriptor, UINT8 type);
UINT8 RunMessageBoxLoop(MESSAGE_BOX* box);
void StoreMessageBoxChoice(void* container, UI_OBJECT* box, void* data);
void StoreMessageBoxExChoice(void* container, UI_OBJECT* box, void* data);

// A key that ends an extended box, and the key reported back.
struct MESSAGE_BOX_HOT_KEY {
  UINT16 ScanCode;
  CHAR16 UnicodeChar;
  UINT32 ShiftPattern;
};
static_assert(sizeof(MESSAGE_BOX_HOT_KEY) == 8);

// Flags of an extended box: the box style, and this bit to clear the screen first.
inline constexpr UINT32 MESSAGE_BOX_CLEAR_SCREEN = 0x1000;

enum PROGRESS_BOX_OPERATION : UINT8 {
  PROGRESS_BOX_CREATE = 1,
  PROGRESS_BOX_UPDATE = 2,
  PROGRESS_BOX_CLOSE = 3
};

// The info box that is open, or null.
extern constinit MESSAGE_BOX* InfoBox;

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

struct TEXT_ENTRY_POPUP;
UINT8 RunTextInputLoop(POPUP_WINDOW* window, std::span<TEXT_ENTRY_POPUP*> fields, TEXT_INPUT_ITEM* items,
                       TEXT_INPUT_FILTER filter);
EFI_STATUS DrawTextInputField(UI_OBJECT* field);
