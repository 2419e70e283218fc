// The control of a question with a fixed list of options: ONE_OF and CHECKBOX questions.
//
// Every step writes the chosen option's value into the variable cache at once, through the notify
// function. The option list and the current option are found again at every Draw, so a value written
// elsewhere shows at the next redraw.
#pragma once

#include "ui/popup.h"

struct ONE_OF_OPTION_ENTRY {
  EFI_STRING_ID StringId;
  UINT64 Value;  // zero-extended, whatever the question's storage width
};

struct ONE_OF_CONTROL : UI_CONTROL {
  EFI_STRING_ID Prompt;  // 0xFFFF draws no prompt
  UINT8 FocusedPromptColor;
  UINT8 PromptColor;
  UINT16 LabelWidth;
  UINT8 FocusedValueForeground;
  UINT8 FocusedValueBackground;
  UINT8 ValueColor;
  POPUP_LIST* OpenList;  // while the option list is open
  UINT8 ListClosed;      // set by the list's notify when it has ended
  EFI_HII_HANDLE OptionHandle;
  UINT16 Current;
  UINT16 OptionCount;
  UINT16 Interactive;  // the question has the callback flag
  UINT16 CallbackQuestion;
  PoolArray<ONE_OF_OPTION_ENTRY> Options;
  UINT8 RefreshCountdown;

  const ONE_OF_OPTION_ENTRY* CurrentOption() const { return Options.At(Current); }
};

extern constinit CONTROL_METHODS OneOfControlClass;

EFI_STATUS CreateOneOfControl(UI_OBJECT** object);
EFI_STATUS DestroyOneOfControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeOneOfControl(UI_OBJECT* object, const void* record);

void FindOneOfCurrentOption(ONE_OF_CONTROL* control);
// A driver callback may rebuild the page: *control is then the control that stands for the question
// now, or null.
void ApplyOneOfSelection(ONE_OF_CONTROL** control);
void SelectAdjacentOrderEntry(ONE_OF_CONTROL* control, BOOLEAN previous);

// Forwarders to ONE_OF_CONTROL's slots as they are at the time of the call.
EFI_STATUS CallOneOfSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);
EFI_STATUS CallOneOfSetFocus(UI_CONTROL* control, BOOLEAN focus);
EFI_STATUS CallOneOfSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row);
EFI_STATUS CallOneOfSetSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS CallOneOfSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background);
