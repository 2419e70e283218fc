// Four one-line controls that show text and act on Enter: the TEXT line, the built-in label, the goto
// (reference) and the action button.
#pragma once

#include "ui/object.h"

struct TEXT_CONTROL : UI_CONTROL {
  PoolString Prompt;
  UINT16 LabelWidth;
  PoolString Second;  // the TEXT opcode's second text
  UINT8 RefreshCountdown;
};

struct LABEL_CONTROL : UI_CONTROL {
  UINT8 FocusedForeground;
  UINT8 FocusedBackground;
};

struct REF_CONTROL : UI_CONTROL {
  UINT8 FocusedPromptColor;
  UINT8 PromptColor;
  UINT8 LabelWidth;
  UINT8 FocusedForeground;
  UINT8 FocusedBackground;
  UINT8 LineForeground;
  UINT8 LineBackground;
  UINT8 RefreshCountdown;
};

struct ACTION_CONTROL : UI_CONTROL {
  UINT8 FocusedForeground;
  UINT8 FocusedBackground;
  UINT8 RefreshCountdown;
};

// Label pseudo opcodes: the text's string id at byte 2, the help's at byte 4.
struct [[gnu::packed]] LABEL_PSEUDO_OPCODE {
  EFI_IFR_OP_HEADER Header;
  EFI_STRING_ID TextId;
  EFI_STRING_ID HelpId;
};

struct TEXT_CONTROL_METHODS : CONTROL_METHODS {
  EFI_STATUS (*SetTexts)(TEXT_CONTROL* text, const CHAR16* prompt, const CHAR16* second);
};

extern constinit TEXT_CONTROL_METHODS TextControlClass;
extern constinit CONTROL_METHODS LabelControlClass;
extern constinit CONTROL_METHODS RefControlClass;
extern constinit CONTROL_METHODS ActionControlClass;

EFI_STATUS CreateTextControl(UI_OBJECT** object);
EFI_STATUS DestroyTextControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeTextControl(UI_OBJECT* object, const void* record);
EFI_STATUS HandleTextControlInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetTextControlTexts(TEXT_CONTROL* text, const CHAR16* prompt, const CHAR16* second);

EFI_STATUS CreateLabelControl(UI_OBJECT** object);
EFI_STATUS DestroyTextHoldingControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeLabelControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawLabelControl(UI_OBJECT* object);
EFI_STATUS HandleLabelControlInput(UI_OBJECT* object, INPUT_READER* reader);

EFI_STATUS CreateRefControl(UI_OBJECT** object);
EFI_STATUS InitializeRefControl(UI_OBJECT* object, const void* record);
EFI_STATUS HandleRefControlInput(UI_OBJECT* object, INPUT_READER* reader);

EFI_STATUS CreateActionControl(UI_OBJECT** object);
EFI_STATUS InitializeActionControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawActionControl(UI_OBJECT* object);
EFI_STATUS HandleActionControlInput(UI_OBJECT* object, INPUT_READER* reader);
