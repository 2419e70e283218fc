// The modal box of the system: a title, a word-wrapped message, and a row of buttons or a progress bar.
//
// A box is described by a MESSAGE_BOX_DESCRIPTOR, which stands where a control's IFR opcode would, so a
// box is made like any control from a CONTROL_RECORD.
#pragma once

#include <span>

#include "screen/text_screen.h"
#include "ui/controls/text_area.h"
#include "ui/popup.h"

// OWN_HII_PACKAGE as a descriptor stores it.
inline constexpr UINT64 OWN_PACKAGE_HANDLE = ~UINT64{0};

struct MESSAGE_BOX_DESCRIPTOR {
  UINT8 Reserved0;
  UINT8 Reserved1;
  EFI_STRING_ID TitleId;  // 0: no title
  UINT32 Reserved4;
  UINT64 Handle;     // of the message; OWN_PACKAGE_HANDLE for the program's own
  UINT64 MessageId;  // its low 16 bits

  EFI_HII_HANDLE HiiHandle() const { return reinterpret_cast<EFI_HII_HANDLE>(static_cast<UINTN>(Handle)); }
};
static_assert(sizeof(MESSAGE_BOX_DESCRIPTOR) == 24);

// The system's boxes, all of the program's own package.
inline constexpr UINTN SYSTEM_MESSAGE_BOX_COUNT = 20;
extern constinit MESSAGE_BOX_DESCRIPTOR MessageBoxTable[SYSTEM_MESSAGE_BOX_COUNT];
inline constexpr UINTN MESSAGE_BOX_INVALID_RANGE = 15;  // "Error" / "Invalid Input Range"

// The low four bits of a box type choose the buttons, the high four the alignment of the message.
enum MESSAGE_BOX_TYPE : UINT8 {
  MESSAGE_BOX_NO_BUTTONS = 0,
  MESSAGE_BOX_OK = 1,
  MESSAGE_BOX_OK_CANCEL = 2,
  MESSAGE_BOX_YES_NO = 3,
  MESSAGE_BOX_OPTIONS = 4,  // the caller's own option buttons
  MESSAGE_BOX_PROGRESS = 5,
};
inline constexpr UINT8 MESSAGE_BOX_BUTTON_MASK = 0x0F;
inline constexpr UINT8 MESSAGE_BOX_ALIGNMENT_SHIFT = 4;

// The answers: the first button, the second (and Esc), and no box at all.
inline constexpr UINT8 MESSAGE_BOX_FIRST_BUTTON = 0;
inline constexpr UINT8 MESSAGE_BOX_SECOND_BUTTON = 1;
inline constexpr UINT8 MESSAGE_BOX_NOT_SHOWN = 255;

struct MESSAGE_BOX : POPUP_WINDOW {
  SavedScreen Saved;  // the screen under the box
  TEXT_AREA* Body;
  UINT8 Type;
  UINT8 Selected;  // the highlighted button or option
  UINT8 FirstLabelWidth;
  UINT8 SecondLabelWidth;
  PoolString Legend;
  UINT64 Style;  // its colours
  PoolArray<UINT16> OptionIds;
  UINT32 Percent;             // of a progress bar
  EFI_IFR_SUBTITLE BodyText;  // the body's pseudo opcode: its prompt is the message

  UINT8 Buttons() const { return Type & MESSAGE_BOX_BUTTON_MASK; }
  EFI_STATUS SetBoxType(UINT8 type);
};

struct MESSAGE_BOX_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetBoxType)(MESSAGE_BOX* box, UINT8 type);
};
extern constinit MESSAGE_BOX_METHODS MessageBoxClass;

inline EFI_STATUS MESSAGE_BOX::SetBoxType(UINT8 type) {
  return MethodsOf<MESSAGE_BOX_METHODS>(this).SetBoxType(this, type);
}

// Set by the platform while it shows a box that may be 75 columns wide instead of 55.
extern constinit bool WidePopupFlag;

EFI_STATUS CreateMessageBox(UI_OBJECT** object);
EFI_STATUS DestroyMessageBox(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeMessageBox(UI_OBJECT* object, const void* record);
EFI_STATUS DrawMessageBox(UI_OBJECT* object);
EFI_STATUS HandleMessageBoxInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetMessageBoxType(MESSAGE_BOX* box, UINT8 type);
UINTN MeasureButtonLabel(PoolString& label);
void DrawMessageBoxButtons(MESSAGE_BOX* box);

// The record that makes a box of a descriptor.
CONTROL_RECORD MessageBoxRecord(const MESSAGE_BOX_DESCRIPTOR* descriptor);
