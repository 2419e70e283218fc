// A centred box in which the user types one text: shown wrapped, or as one row of mask characters.
// Enter reports the text to the owner; Esc puts back the text from before and reports no value.
#pragma once

#include "screen/text_screen.h"
#include "ui/popup.h"

struct TEXT_ENTRY_POPUP : POPUP_WINDOW {
  SavedScreen Saved;  // taken at Initialize, put back at Destroy
  UINT8 Masked;
  UINT16 ShownLines;
  PoolString BlankLine;  // width - 2 blanks
  UINT16 MaxLength;
  PoolString Text;    // room for MaxLength characters
  PoolString Backup;  // the text from before the first change
  CHAR16 MaskChar;

  UINTN Length() const { return Text.size(); }
};

struct TEXT_ENTRY_POPUP_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetMasked)(TEXT_ENTRY_POPUP* popup, UINT8 masked);
  EFI_STATUS (*SetText)(TEXT_ENTRY_POPUP* popup, const CHAR16* text);
};
extern constinit TEXT_ENTRY_POPUP_METHODS TextEntryPopupClass;

EFI_STATUS CreateTextEntryPopup(UI_OBJECT** object);
EFI_STATUS DestroyTextEntryPopup(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeTextEntryPopup(UI_OBJECT* object, const void* record);
EFI_STATUS DrawTextEntryPopup(UI_OBJECT* object);
EFI_STATUS HandleTextEntryPopupInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetTextEntryPopupSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS SetTextEntryPopupMasked(TEXT_ENTRY_POPUP* popup, UINT8 masked);
EFI_STATUS SetTextEntryPopupText(TEXT_ENTRY_POPUP* popup, const CHAR16* text);
