// The single-line text field, and the numeric control built on it.
//
// A numeric shows its value in hexadecimal, unsigned or signed decimal. Digits typed replace the shown
// value; Enter, an arrow, Tab or any key that leaves the field commits it after a range check; '+' and
// '-' step the value and commit at once.
#pragma once

#include "ui/object.h"

struct EDIT_CONTROL : UI_CONTROL {
  PoolString Text;    // room for MaxLength characters
  PoolString Backup;  // the text from before editing started
  UINT16 LabelWidth;
  UINT16 MaxLength;
  UINT16 VisibleWidth;  // cells of the value field
  UINT8 FocusedPromptColor;
  UINT8 PromptColor;
  UINT8 FocusedValueColor;
  UINT8 FocusedValueBackground;
  UINT8 EditingValueColor;
  CHAR16 MaskChar;  // '*' for a PASSWORD opcode

  UINTN Length() const { return Text.size(); }
};

enum NUMERIC_DISPLAY : UINT8 {
  NUMERIC_HEX = 16,
  NUMERIC_UNSIGNED = 10,
  NUMERIC_SIGNED = 32,
};

struct NUMERIC_CONTROL : EDIT_CONTROL {
  UINT8 DisplayMode;  // NUMERIC_DISPLAY
  UINT64 Minimum;
  UINT64 Maximum;
  UINT64 Value;  // as last read from the cache, in the low ValueWidth bytes
  UINT64 Step;
  UINT16 ValueWidth;  // bytes: 1, 2, 4 or 8
};

extern constinit CONTROL_METHODS EditControlClass;
extern constinit CONTROL_METHODS NumericControlClass;

EFI_STATUS CreateEditControl(UI_OBJECT** object);
EFI_STATUS DestroyEditControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeEditControl(UI_OBJECT* object, const void* record);
EFI_STATUS HandleEditControlInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS SetEditControlFocus(UI_CONTROL* control, BOOLEAN focus);
EFI_STATUS HandleEditKey(EDIT_CONTROL* edit, const KEY_CODE_DATA* key);

EFI_STATUS CreateNumericControl(UI_OBJECT** object);
EFI_STATUS DestroyNumericControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeNumericControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawNumericControl(UI_OBJECT* object);
EFI_STATUS HandleNumericKey(NUMERIC_CONTROL* numeric, INPUT_EVENT* event);
void StepNumericValue(UINT64* value, NUMERIC_CONTROL* numeric, UINT32 command, UINT8* changed);
void FormatNumericValue(NUMERIC_CONTROL* numeric, UINT64 value);
BOOLEAN IsNumericOutOfRange(NUMERIC_CONTROL* numeric, UINT64* value);
BOOLEAN IsNumericInRange(NUMERIC_CONTROL* numeric, UINT64* value);

// The typed text as a value of the numeric's width; nothing when it does not fit that width.
std::optional<UINT64> ParseNumericText(const NUMERIC_CONTROL& numeric, StringView text);

EFI_STATUS CallEditSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data);
EFI_STATUS CallEditSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row);
EFI_STATUS CallEditSetSize(UI_CONTROL* control, UINT16 width, UINT16 height);
EFI_STATUS CallEditSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background);
