// The DATE and TIME controls: edited field by field, every change written at once through
// SetDateTimeValue, every draw read again through GetDateTimeValue. They call no driver callback.
#pragma once

#include "ui/object.h"

enum TIME_FIELD : UINT8 { TIME_FIELD_HOUR = 0, TIME_FIELD_MINUTE = 1, TIME_FIELD_SECOND = 2 };

struct DATE_TIME_CONTROL : UI_CONTROL {
  UINT8 FocusedPromptColor;
  UINT8 PromptColor;
  UINT8 LabelWidth;
  UINT8 CurrentField;  // 0 first, 1 second, 2 third
  UINT8 FocusedFieldForeground;
  UINT8 FocusedFieldBackground;
  UINT8 ValueColor;
  UINT8 RefreshCountdown;
};

using DATE_CONTROL = DATE_TIME_CONTROL;

struct TIME_CONTROL : DATE_TIME_CONTROL {
  PoolBuffer Digits;  // the typed digits of the field being edited
};

extern constinit CONTROL_METHODS DateControlClass;
extern constinit CONTROL_METHODS TimeControlClass;

EFI_STATUS CreateDateControl(UI_OBJECT** object);
EFI_STATUS CreateTimeControl(UI_OBJECT** object);
EFI_STATUS DestroyPlainControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS DestroyTimeOrTabControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeDateControl(UI_OBJECT* object, const void* record);
EFI_STATUS InitializeTimeControl(UI_OBJECT* object, const void* record);
EFI_STATUS SetDateControlFocus(UI_CONTROL* control, BOOLEAN focus);
EFI_STATUS SetTimeControlFocus(UI_CONTROL* control, BOOLEAN focus);

void IncrementTimeField(TIME_CONTROL* time);
void DecrementTimeField(TIME_CONTROL* time);
