#include "ui/controls/text_controls.h"

#include "boot/keys.h"
#include "browser/exit_actions.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "ui/page.h"

// The Draw of the text line and of the reference are stored by the platform's look at start-up.
constinit TEXT_CONTROL_METHODS TextControlClass = {
    ControlClassMethods({.Create = CreateTextControl,
                         .Destroy = DestroyTextControl,
                         .Initialize = InitializeTextControl,
                         .Draw = ReturnUnsupported,
                         .HandleInput = HandleTextControlInput,
                         .SetFocus = ReturnUnsupported}),
    SetTextControlTexts,
};

constinit CONTROL_METHODS LabelControlClass = ControlClassMethods({.Create = CreateLabelControl,
                                                                   .Destroy = DestroyTextHoldingControl,
                                                                   .Initialize = InitializeLabelControl,
                                                                   .Draw = DrawLabelControl,
                                                                   .HandleInput = HandleLabelControlInput});

constinit CONTROL_METHODS RefControlClass = ControlClassMethods({.Create = CreateRefControl,
                                                                 .Destroy = DestroyUiControl,
                                                                 .Initialize = InitializeRefControl,
                                                                 .Draw = ReturnUnsupported,
                                                                 .HandleInput = HandleRefControlInput});

constinit CONTROL_METHODS ActionControlClass = ControlClassMethods({.Create = CreateActionControl,
                                                                    .Destroy = DestroyTextHoldingControl,
                                                                    .Initialize = InitializeActionControl,
                                                                    .Draw = DrawActionControl,
                                                                    .HandleInput = HandleActionControlInput});

namespace {

constexpr CHAR16 SPACE[] = u" ";

void ReleaseTexts(TEXT_CONTROL& text) {
  text.Prompt.Reset();
  text.Second.Reset();
}

PoolString TextOf(EFI_HII_HANDLE handle, EFI_STRING_ID id) {
  return id == 0 || id == INVALID_STRING_ID ? PoolString() : GetHiiString(handle, id);
}

bool IsSelectKey(INPUT_READER* reader) {
  return reader->HasKey() && MapKeyToAction(&reader->Pending.Key) == UI_CMD_SELECT;
}

// A tick of a refresh countdown: true when it ran out and started again.
bool CountRefreshTick(UINT8& countdown, UINT8 interval) {
  if (interval == 0 || countdown == 0) return false;
  if (--countdown != 0) return false;
  countdown = interval;
  return true;
}

// The label and the action button are drawn alike: one line in the control's width.
EFI_STATUS DrawTextLine(UI_CONTROL& control, EFI_STRING_ID id, UINT8 focusedForeground,
                        UINT8 focusedBackground) {
  UINT8 foreground = control.Foreground;
  EFI_STATUS result = EFI_SUCCESS;
  switch (control.Condition()) {
    case COND_NORMAL: break;
    case COND_GRAYED:
      foreground = EFI_DARKGRAY;
      result = CONTROL_DRAWN_GRAYED;
      break;
    default: return EFI_UNSUPPORTED;
  }
  PoolString text = TextOf(control.Record.HiiHandle, id);
  if (!text) text = DuplicateString(SPACE);
  if (!text) return EFI_NOT_FOUND;
  text.Truncate(GetFittingLength(text, control.Width));
  const UINT8 attribute =
      control.Focused ? (focusedBackground | focusedForeground) : (control.Background | foreground);
  DrawString(control.Column, control.Row, text, attribute);
  MarkRowsDirty(control.Row, control.Row);
  return result;
}

// The label and the action button are coloured alike too.
template <class Control>
void UseLineColors(Control& control) {
  const COLOR_SCHEME scheme = ReadColorScheme();
  control.FocusedBackground = scheme[4];
  control.FocusedForeground = scheme[5];
  control.Background = scheme[6];
  control.Foreground = scheme[7];
}

const LABEL_PSEUDO_OPCODE& LabelOpcode(const UI_CONTROL& control) {
  return *reinterpret_cast<const LABEL_PSEUDO_OPCODE*>(control.Record.Opcode);
}

}  // namespace

// The text line

EFI_STATUS CreateTextControl(UI_OBJECT** object) {
  return CreateOfClass<TEXT_CONTROL>(object, &UiControlClass, TextControlClass);
}

EFI_STATUS DestroyTextControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<TEXT_CONTROL>(object, freeObject, &UiControlClass, ReleaseTexts);
}

EFI_STATUS InitializeTextControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& text = *static_cast<TEXT_CONTROL*>(object);
  text.Background = ReadColorScheme()[0];
  text.Record.HelpId = GetIfrHelp(text.Record.Opcode);
  text.Foreground = EFI_LIGHTGRAY;
  text.LabelWidth = static_cast<UINT16>(ControlLayout.LabelColumnWidth);
  text.RefreshCountdown = text.Record.RefreshInterval();
  const EFI_IFR_OP_HEADER* opcode = text.Record.Opcode;
  if (opcode->OpCode == EFI_IFR_TEXT_OP && (opcode->Length & 0x7F) >= sizeof(EFI_IFR_TEXT)) {
    const auto& textOpcode = *reinterpret_cast<const EFI_IFR_TEXT*>(opcode);
    text.Prompt = TextOf(text.Record.HiiHandle, textOpcode.Statement.Prompt);
    text.Second = TextOf(text.Record.HiiHandle, textOpcode.TextTwo);
  }
  return EFI_SUCCESS;
}

EFI_STATUS SetTextControlTexts(TEXT_CONTROL* text, const CHAR16* prompt, const CHAR16* second) {
  if (prompt) text->Prompt = DuplicateString(prompt);
  if (second) text->Second = DuplicateString(second);
  return EFI_SUCCESS;
}

EFI_STATUS HandleTextControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& text = *static_cast<TEXT_CONTROL*>(object);
  if (!reader->HasTicks()) return EFI_UNSUPPORTED;
  return CountRefreshTick(text.RefreshCountdown, text.Record.RefreshInterval()) ? EFI_SUCCESS
                                                                                : EFI_UNSUPPORTED;
}

// The label

EFI_STATUS CreateLabelControl(UI_OBJECT** object) {
  return CreateOfClass<LABEL_CONTROL>(object, &UiControlClass, LabelControlClass);
}

EFI_STATUS DestroyTextHoldingControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<UI_CONTROL>(object, freeObject, &UiControlClass);
}

EFI_STATUS InitializeLabelControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& label = *static_cast<LABEL_CONTROL*>(object);
  label.Record.HelpId = LabelOpcode(label).HelpId;
  UseLineColors(label);
  return EFI_SUCCESS;
}

EFI_STATUS DrawLabelControl(UI_OBJECT* object) {
  auto& label = *static_cast<LABEL_CONTROL*>(object);
  return DrawTextLine(label, LabelOpcode(label).TextId, label.FocusedForeground, label.FocusedBackground);
}

EFI_STATUS HandleLabelControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  if (!IsSelectKey(reader)) return EFI_UNSUPPORTED;
  object->Report(object->NotifyData);
  return EFI_SUCCESS;
}

// The reference

EFI_STATUS CreateRefControl(UI_OBJECT** object) {
  return CreateOfClass<REF_CONTROL>(object, &UiControlClass, RefControlClass);
}

EFI_STATUS InitializeRefControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& ref = *static_cast<REF_CONTROL*>(object);
  ref.Record.HelpId = GetIfrHelp(ref.Record.Opcode);
  ref.RefreshCountdown = ref.Record.RefreshInterval();
  ref.LabelWidth = static_cast<UINT8>(ControlLayout.LabelColumnWidth);
  ref.Focused = 0;
  const COLOR_SCHEME scheme = ReadColorScheme();
  ref.Background = scheme[0];
  ref.Foreground = scheme[1];
  ref.FocusedBackground = scheme[4];
  ref.FocusedForeground = scheme[5];
  ref.LineBackground = scheme[6];
  ref.LineForeground = scheme[7];
  ref.FocusedPromptColor = scheme[9];
  ref.PromptColor = scheme[10];
  return EFI_SUCCESS;
}

EFI_STATUS HandleRefControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& ref = *static_cast<REF_CONTROL*>(object);
  if (reader->HasTicks()) {
    return CountRefreshTick(ref.RefreshCountdown, ref.Record.RefreshInterval()) ? EFI_SUCCESS
                                                                                : EFI_UNSUPPORTED;
  }
  if (!ref.Focused || !IsSelectKey(reader)) return EFI_UNSUPPORTED;

  // The page changes first; the driver hears of it after. The callback may rebuild the page, so what
  // is needed afterwards is kept here.
  const CONTROL_RECORD record = ref.Record;
  const UI_NOTIFY notify = ref.Notify;
  void* const container = ref.NotifyContainer;
  auto* page = NotifyDataOf<NOTIFY_PAGE_DATA>(&ref, NOTIFY_GOTO_PAGE);
  if (notify) {
    if (page) page->Page = record.DestinationPage;
    SaveCallbackValue(nullptr);
    ref.Report(ref.NotifyData);
  }
  if (!(record.Flags & CONTROL_FLAG_CALLBACK)) {
    RunSpecialControlAction(ref.Record);
    return EFI_SUCCESS;
  }
  const EFI_STATUS status = RunControlCallback(record, record.QuestionId, 0, EFI_BROWSER_ACTION_CHANGED);
  if (!EFI_ERROR(status) || status == EFI_UNSUPPORTED) {
    UI_CONTROL* now = FindMainFrameControl(nullptr, CONTROL_TYPE_REF, record.HiiHandle, record.QuestionId);
    if (now) RunSpecialControlAction(now->Record);
    return EFI_SUCCESS;
  }
  // The driver refused: back to the reference's own page.
  if (notify && page) {
    page->Page = record.PageNumber;
    notify(container, nullptr, page);
  }
  return EFI_SUCCESS;
}

// The action button

EFI_STATUS CreateActionControl(UI_OBJECT** object) {
  return CreateOfClass<ACTION_CONTROL>(object, &UiControlClass, ActionControlClass);
}

EFI_STATUS InitializeActionControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& action = *static_cast<ACTION_CONTROL*>(object);
  action.RefreshCountdown = action.Record.RefreshInterval();
  if (action.Record.HelpId == 0) action.Record.HelpId = GetIfrHelp(action.Record.Opcode);
  UseLineColors(action);
  return EFI_SUCCESS;
}

EFI_STATUS DrawActionControl(UI_OBJECT* object) {
  auto& action = *static_cast<ACTION_CONTROL*>(object);
  return DrawTextLine(action, GetIfrPrompt(action.Record.Opcode), action.FocusedForeground,
                      action.FocusedBackground);
}

EFI_STATUS HandleActionControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& action = *static_cast<ACTION_CONTROL*>(object);
  if (IsSelectKey(reader)) {
    SendActionConfig(&action.Record);
    if (action.Record.Flags & CONTROL_FLAG_CALLBACK) {
      SaveCallbackValue(nullptr);
      const CONTROL_RECORD record = action.Record;
      RunControlCallback(record, record.QuestionId, 0, EFI_BROWSER_ACTION_CHANGED);
    }
    return EFI_SUCCESS;
  }
  if (!reader->HasTicks()) return EFI_UNSUPPORTED;
  // An 8-bit countdown that wraps below 0; at 0 it starts again and may prompt the driver.
  if (--action.RefreshCountdown != 0) return EFI_UNSUPPORTED;
  action.RefreshCountdown = action.Record.RefreshInterval();
  if (GetSuppressIfValue(action.Record.Conditional, action.Record.Opcode) == SUPPRESS_VALUE_PROMPTED_ACTION &&
      (action.Record.Flags & CONTROL_FLAG_CALLBACK)) {
    return SendPromptCallback(action.Record, action.Record.QuestionId);
  }
  return EFI_SUCCESS;
}
