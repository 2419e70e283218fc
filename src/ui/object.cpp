#include "ui/object.h"

#include "boot/hooks.h"

constinit OBJECT_METHODS UiObjectClass = {
    CreateUiObject, DestroyUiObject, ReturnZero, ReturnZero, ReturnUnsupported, SetUiObjectNotify,
};

constinit CONTROL_BASE_METHODS UiControlClass = {
    {CreateUiControl, DestroyUiControl, InitializeUiControl, ReturnZero, ReturnUnsupported,
     CallObjectSetNotify},
    ReturnUnsupported,
    SetUiControlPosition,
    SetUiControlSize,
    SetUiControlColors,
};

constinit NOTIFY_PAGE_DATA GotoPageNotifyData = {{NOTIFY_GOTO_PAGE, sizeof(NOTIFY_PAGE_DATA)}, 0};
constinit NOTIFY_PAGE_DATA PageTabNotifyData = {{NOTIFY_PAGE_TAB, sizeof(NOTIFY_PAGE_DATA)}, 0};
constinit NOTIFY_VALUE_DATA ValueNotifyData = {{NOTIFY_VALUE, sizeof(NOTIFY_VALUE_DATA)}, 0, 0, 0, nullptr};
constinit NOTIFY_PASSWORD_DATA PasswordNotifyData = {
    {{NOTIFY_PASSWORD, sizeof(NOTIFY_PASSWORD_DATA)}, 0, 0, 0, nullptr}, 0};
constinit NOTIFY_SELECTION_DATA SelectionNotifyData = {
    {NOTIFY_SELECTION, sizeof(NOTIFY_SELECTION_DATA)}, 0, {}};

EFI_STATUS CreateUiObject(UI_OBJECT** object) {
  return CreateOfClass<UI_OBJECT>(object, nullptr, UiObjectClass);
}

EFI_STATUS DestroyUiObject(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_OBJECT>(object, freeObject, nullptr);
}

EFI_STATUS SetUiObjectNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data) {
  object->Notify = notify;
  object->NotifyContainer = container;
  object->NotifyData = data;
  return EFI_SUCCESS;
}

EFI_STATUS CreateUiControl(UI_OBJECT** object) {
  return CreateOfClass<UI_CONTROL>(object, &UiObjectClass, UiControlClass);
}

EFI_STATUS DestroyUiControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_CONTROL>(object, freeObject, &UiObjectClass);
}

EFI_STATUS InitializeUiControl(UI_OBJECT* object, const void* data) {
  UiObjectClass.Initialize(object, data);
  const auto* record = static_cast<const CONTROL_RECORD*>(data);
  if (!record || !record->Opcode || (record->Flags & CONTROL_FLAG_VALID) == 0) return EFI_UNSUPPORTED;
  static_cast<UI_CONTROL*>(object)->Record = *record;
  return EFI_SUCCESS;
}

EFI_STATUS SetUiControlPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  control->Column = column;
  control->Row = row;
  return EFI_SUCCESS;
}

EFI_STATUS SetUiControlSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  control->Width = width;
  control->Height = height;
  return EFI_SUCCESS;
}

EFI_STATUS SetUiControlColors(UI_CONTROL* control, UINT8 foreground, UINT8 background) {
  if (foreground != 0) control->Foreground = foreground;
  if (background != 0) control->Background = background;
  return EFI_SUCCESS;
}

EFI_STATUS MeasureOneRow(UI_CONTROL*, PAGE_FRAME*, UINT16* rows) {
  *rows = 1;
  return EFI_SUCCESS;
}

EFI_STATUS SetFocusFlag(UI_CONTROL* control, BOOLEAN focus) {
  control->Focused = focus;
  return EFI_SUCCESS;
}

EFI_STATUS SetControlFocus(UI_CONTROL* control, BOOLEAN focus) {
  // A greyed control can never hold the focus.
  if (focus && GetControlCondition(control->Record) != COND_NORMAL) return EFI_UNSUPPORTED;
  control->Focused = focus;
  return EFI_SUCCESS;
}

EFI_STATUS CallObjectSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data) {
  return UiObjectClass.SetNotify(object, container, notify, data);
}

EFI_STATUS CallControlSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data) {
  return UiControlClass.SetNotify(object, container, notify, data);
}

EFI_STATUS CallControlSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  return UiControlClass.SetPosition(control, column, row);
}

EFI_STATUS CallControlSetSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  return UiControlClass.SetSize(control, width, height);
}

EFI_STATUS CallControlSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background) {
  return UiControlClass.SetColors(control, foreground, background);
}

void ReportValue(UI_CONTROL* control, UINT32 offset, UINT32 width, const void* value) {
  if (auto* data = NotifyDataOf<NOTIFY_VALUE_DATA>(control, NOTIFY_VALUE)) {
    data->VariableIndex = control->Record.VariableIndex;
    data->Offset = offset;
    data->Width = width;
    data->Value = value;
  }
  control->Report(control->NotifyData);
}

PoolString MakeBlankLine(UINTN width) {
  PoolString line = PoolString::WithRoomFor(width);
  if (line) std::fill_n(line.data(), width, u' ');
  return line;
}

COLOR_SCHEME ReadColorScheme() {
  COLOR_SCHEME scheme{};
  COLOR_SCHEME_REQUEST request;
  for (UINTN output = 0; output < scheme.size(); ++output) request.Outputs[output] = &scheme[output];
  GetColorScheme(request);
  return scheme;
}
