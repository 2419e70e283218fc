#include "ui/controls/date_time.h"

#include "support/print.h"
#include "ui/controls/page_tab.h"
#include "ui/page.h"

// Draw and HandleInput are stored by the platform's look at start-up.
// Date and time controls write their values themselves: they take no notify function.
constinit CONTROL_METHODS DateControlClass = ControlClassMethods({.Create = CreateDateControl,
                                                                  .Destroy = DestroyPlainControl,
                                                                  .Initialize = InitializeDateControl,
                                                                  .Draw = ReturnUnsupported,
                                                                  .HandleInput = ReturnUnsupported,
                                                                  .SetNotify = ReturnUnsupported,
                                                                  .SetFocus = SetDateControlFocus});

constinit CONTROL_METHODS TimeControlClass = ControlClassMethods({.Create = CreateTimeControl,
                                                                  .Destroy = DestroyTimeOrTabControl,
                                                                  .Initialize = InitializeTimeControl,
                                                                  .Draw = ReturnUnsupported,
                                                                  .HandleInput = ReturnUnsupported,
                                                                  .SetNotify = ReturnUnsupported,
                                                                  .SetFocus = SetTimeControlFocus});

namespace {

constexpr UINTN DIGIT_BUFFER_SIZE = 16;

// Both controls keep their own colours and start on their first field.
EFI_STATUS InitializeDateTime(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& control = *static_cast<DATE_TIME_CONTROL*>(object);
  control.Record.HelpId = GetIfrHelp(control.Record.Opcode);
  control.RefreshCountdown = control.Record.RefreshInterval();
  control.LabelWidth = static_cast<UINT8>(ControlLayout.LabelColumnWidth);
  control.CurrentField = 0;
  control.Focused = 0;
  control.Editing = 0;
  const COLOR_SCHEME scheme = ReadColorScheme();
  control.Foreground = scheme[3];
  control.FocusedFieldBackground = scheme[4];
  control.FocusedFieldForeground = scheme[5];
  control.Background = scheme[6];
  control.ValueColor = scheme[7];
  control.FocusedPromptColor = scheme[9];
  control.PromptColor = scheme[10];
  return EFI_SUCCESS;
}

EFI_STATUS SetDateTimeFocus(UI_CONTROL* control, BOOLEAN focus) {
  if (focus && control->Condition() != COND_NORMAL) return EFI_UNSUPPORTED;
  if (focus && control->Focused) return EFI_SUCCESS;
  control->Focused = focus;
  static_cast<DATE_TIME_CONTROL*>(control)->CurrentField = 0;
  return EFI_SUCCESS;
}

// One step of the current field, wrapping within its range; the time is written at once.
void StepTimeField(TIME_CONTROL* time, bool up) {
  time->Editing = 1;
  EFI_TIME value{};
  GetDateTimeValue(time->Record, value);
  UINT8* field = &value.Hour;
  UINT8 limit = 23;
  if (time->CurrentField == TIME_FIELD_MINUTE) {
    field = &value.Minute;
    limit = 59;
  } else if (time->CurrentField == TIME_FIELD_SECOND) {
    field = &value.Second;
    limit = 59;
  }
  if (up) {
    *field = *field >= limit ? 0 : *field + 1;
  } else {
    *field = *field == 0 || *field > limit ? limit : *field - 1;
  }
  if (time->Digits) {
    const auto digits = NumberToTwoDigitString(*field);
    CopyString({reinterpret_cast<CHAR16*>(time->Digits.data()), time->Digits.size() / sizeof(CHAR16)},
               digits);
  }
  SetDateTimeValue(time->Record, value);
  time->Editing = 0;
}

void ReleaseTime(TIME_CONTROL& time) { time.Digits.Reset(); }

}  // namespace

EFI_STATUS CreateDateControl(UI_OBJECT** object) {
  return CreateOfClass<DATE_CONTROL>(object, &UiControlClass, DateControlClass);
}

EFI_STATUS CreateTimeControl(UI_OBJECT** object) {
  return CreateOfClass<TIME_CONTROL>(object, &UiControlClass, TimeControlClass);
}

EFI_STATUS DestroyPlainControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_CONTROL>(object, freeObject, &UiControlClass);
}

// The one Destroy of the two classes that hold a block: the time's digits, the page tabs' array.
EFI_STATUS DestroyTimeOrTabControl(UI_OBJECT* object, BOOLEAN freeObject) {
  if (!object) return EFI_SUCCESS;
  if (object->Methods == &PageTabControlClass) {
    return DestroyOfClass<PAGE_TAB_CONTROL>(object, freeObject, &UiControlClass, ReleasePageTabs);
  }
  return DestroyOfClass<TIME_CONTROL>(object, freeObject, &UiControlClass, ReleaseTime);
}

EFI_STATUS InitializeDateControl(UI_OBJECT* object, const void* record) {
  return InitializeDateTime(object, record);
}

EFI_STATUS InitializeTimeControl(UI_OBJECT* object, const void* record) {
  TRY(InitializeDateTime(object, record));
  auto& time = *static_cast<TIME_CONTROL*>(object);
  time.Digits = PoolBuffer::Zeroed(DIGIT_BUFFER_SIZE);
  return time.Digits ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SetDateControlFocus(UI_CONTROL* control, BOOLEAN focus) {
  return SetDateTimeFocus(control, focus);
}
EFI_STATUS SetTimeControlFocus(UI_CONTROL* control, BOOLEAN focus) {
  return SetDateTimeFocus(control, focus);
}

void IncrementTimeField(TIME_CONTROL* time) { StepTimeField(time, true); }
void DecrementTimeField(TIME_CONTROL* time) { StepTimeField(time, false); }
