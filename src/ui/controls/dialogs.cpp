#include "ui/controls/dialogs.h"

#include <cstring>

#include "boot/keys.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "ui/application.h"
#include "ui/controls/text_entry_popup.h"
#include "ui/popup_services.h"

constinit CONTROL_METHODS PasswordDialogControlClass =
    ControlClassMethods({.Create = CreatePasswordDialogControl,
                         .Destroy = DestroyUiControl,
                         .Initialize = InitializeDialogControl,
                         .Draw = DrawDialogControl,
                         .HandleInput = OpenPasswordDialog});

constinit CONTROL_METHODS StringDialogControlClass =
    ControlClassMethods({.Create = CreateStringDialogControl,
                         .Destroy = DestroyUiControl,
                         .Initialize = InitializeDialogControl,
                         .Draw = DrawDialogControl,
                         .HandleInput = OpenStringDialog});

namespace {

constexpr UINTN BOX_INVALID_PASSWORD = 11;
constexpr UINTN BOX_CLEAR_OLD_PASSWORD = 12;

// The typed text, or its end by Esc, as the popup's notify reports it.
struct DIALOG_RESULT {
  bool Done = false;
  bool Accepted = false;
};

void StoreDialogResult(void* container, UI_OBJECT*, void* data) {
  auto& result = *static_cast<DIALOG_RESULT*>(container);
  result.Done = true;
  result.Accepted = data != nullptr;
}

// A modal text popup over the question's opcode, titled by `titleId` in `titleHandle`.
PoolString RunTextPopup(UI_CONTROL* control, EFI_HII_HANDLE titleHandle, EFI_STRING_ID titleId, bool masked,
                        StringView initial) {
  const EFI_IFR_OP_HEADER* opcode = control->Record.Opcode;
  const UINTN length = opcode ? opcode->Length & 0x7F : 0;
  PoolBuffer copy = PoolBuffer::CopyOf({reinterpret_cast<const UINT8*>(opcode), length});
  if (!copy || length < sizeof(EFI_IFR_OP_HEADER) + sizeof(EFI_STRING_ID)) return {};
  std::memcpy(copy.data() + sizeof(EFI_IFR_OP_HEADER), &titleId, sizeof(titleId));
  CONTROL_RECORD record = control->Record;
  record.HiiHandle = titleHandle;
  record.Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(copy.data());

  TEXT_ENTRY_POPUP* popup = nullptr;
  if (EFI_ERROR(CreateThrough(TextEntryPopupClass, popup))) return {};
  DIALOG_RESULT result;
  PoolString text;
  SetTextEntryPopupMasked(popup, masked);
  const PoolString start = DuplicateString(initial);
  SetTextEntryPopupText(popup, start.c_str());
  if (!EFI_ERROR(popup->Initialize(&record))) {
    popup->SetNotify(&result, StoreDialogResult, &ValueNotifyData);
    ScopedInputReader ownReader;
    INPUT_READER* reader = ActiveInputReader ? ActiveInputReader : ownReader.get();
    while (reader && !result.Done) {
      if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
      popup->Draw();
      FlushScreen();
      if (!EFI_ERROR(reader->Read())) popup->HandleInput(reader);
    }
    if (result.Accepted) text = DuplicateString(popup->Text.view());
  }
  popup->Destroy(true);
  return text;
}

UINT16 StorageWidth(const UI_CONTROL& control) { return GetIfrStorageWidth(control.Record.Opcode); }

bool LengthInRange(const UI_CONTROL& control, StringView text) {
  return text.size() >= GetIfrMinimum(control.Record.Opcode) &&
         text.size() <= GetIfrMaximum(control.Record.Opcode);
}

// The value of a password or string question: the text in the question's whole width.
void ReportText(UI_CONTROL* control, StringView text) {
  PoolBuffer bytes = PoolBuffer::Zeroed(StorageWidth(*control));
  if (!bytes) return;
  ByteView(text.data(), text.size() * sizeof(CHAR16)).CopyTo(bytes);
  ReportValue(control, GetIfrVarOffset(control->Record.Opcode), StorageWidth(*control), bytes.data());
  Wipe(bytes.data(), bytes.size());
}

}  // namespace

EFI_STATUS CreatePasswordDialogControl(UI_OBJECT** object) {
  return CreateOfClass<PASSWORD_DIALOG_CONTROL>(object, &UiControlClass, PasswordDialogControlClass);
}

EFI_STATUS CreateStringDialogControl(UI_OBJECT** object) {
  return CreateOfClass<STRING_DIALOG_CONTROL>(object, &UiControlClass, StringDialogControlClass);
}

EFI_STATUS InitializeDialogControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& control = *static_cast<UI_CONTROL*>(object);
  control.Record.HelpId = GetIfrHelp(control.Record.Opcode);
  const COLOR_SCHEME scheme = ReadColorScheme();
  control.Background = scheme[6];
  control.Foreground = scheme[7];
  return EFI_SUCCESS;
}

EFI_STATUS DrawDialogControl(UI_OBJECT* object) {
  auto& control = *static_cast<UI_CONTROL*>(object);
  const UINT8 condition = control.Condition();
  if (condition != COND_NORMAL && condition != COND_GRAYED) return EFI_UNSUPPORTED;
  PoolString prompt = GetHiiString(control.Record.HiiHandle, GetIfrPrompt(control.Record.Opcode));
  prompt.Truncate(GetFittingLength(prompt, control.Width));
  DrawString(control.Column, control.Row, prompt, control.Attribute());
  MarkRowsDirty(control.Row, control.Row);
  return condition == COND_GRAYED ? CONTROL_DRAWN_GRAYED : EFI_SUCCESS;
}

bool ComparePassword(UI_CONTROL* control, StringView typed) {
  const UINT16 width = StorageWidth(*control);
  PoolBuffer stored = PoolBuffer::Zeroed(width);
  PoolBuffer given = PoolBuffer::Zeroed(width);
  if (!stored || !given) return false;
  ReadVariableCache(control->Record.VariableIndex, GetIfrVarOffset(control->Record.Opcode), width,
                    stored.data());
  PoolString encoded;
  if (IsEncodedPasswordQuestion(control->Record)) encoded = EncodePasswordCopy(typed, width);
  const StringView compared = encoded ? encoded.view() : typed;
  ByteView(compared.data(), compared.size() * sizeof(CHAR16)).CopyTo(given);
  const bool same = ByteView(stored) == ByteView(given);
  WipeAndFreeString(encoded);
  Wipe(stored.data(), stored.size());
  Wipe(given.data(), given.size());
  return same;
}

PoolString RunPasswordDialog(UI_CONTROL* control, EFI_STRING_ID titleId) {
  return RunTextPopup(control, OWN_HII_PACKAGE, titleId, true, {});
}

EFI_STATUS ChangePassword(UI_CONTROL* control) {
  const UINT16 width = StorageWidth(*control);
  PoolBuffer stored = PoolBuffer::Zeroed(width);
  if (stored)
    ReadVariableCache(control->Record.VariableIndex, GetIfrVarOffset(control->Record.Opcode), width,
                      stored.data());
  const bool hasPassword = stored && !ByteView(stored).IsAllZero();
  if (stored) Wipe(stored.data(), stored.size());

  if (hasPassword) {
    PoolString current = RunPasswordDialog(control, STR_ENTER_CURRENT_PASSWORD);
    if (!current) return EFI_ABORTED;
    const bool matches = ComparePassword(control, current);
    WipeAndFreeString(current);
    if (!matches) {
      RunMessageBox(&MessageBoxTable[BOX_INVALID_PASSWORD], MESSAGE_BOX_OK);
      return EFI_ACCESS_DENIED;
    }
  }
  PoolString typed = RunPasswordDialog(control, STR_ENTER_NEW_PASSWORD);
  if (!typed) return EFI_ABORTED;
  if (typed.empty()) {
    WipeAndFreeString(typed);
    if (RunMessageBox(&MessageBoxTable[BOX_CLEAR_OLD_PASSWORD], MESSAGE_BOX_YES_NO) !=
        MESSAGE_BOX_FIRST_BUTTON) {
      return EFI_ABORTED;
    }
    ReportText(control, {});
    return EFI_SUCCESS;
  }
  if (!LengthInRange(*control, typed)) {
    WipeAndFreeString(typed);
    RunMessageBox(&MessageBoxTable[MESSAGE_BOX_INVALID_RANGE], MESSAGE_BOX_OK);
    return EFI_INVALID_PARAMETER;
  }
  PoolString confirmed = RunPasswordDialog(control, STR_CONFIRM_NEW_PASSWORD);
  const bool same = confirmed && confirmed.view() == typed.view();
  if (same) ReportText(control, typed);
  WipeAndFreeString(confirmed);
  WipeAndFreeString(typed);
  if (!same) {
    RunMessageBox(&MessageBoxTable[BOX_INVALID_PASSWORD], MESSAGE_BOX_OK);
    return EFI_ACCESS_DENIED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS OpenPasswordDialog(UI_OBJECT* object, INPUT_READER* reader) {
  auto* control = static_cast<UI_CONTROL*>(object);
  if (!control->Focused || !reader->HasKey() || MapKeyToAction(&reader->Pending.Key) != UI_CMD_SELECT) {
    return EFI_UNSUPPORTED;
  }
  if (control->Record.Flags & CONTROL_FLAG_READ_ONLY) return EFI_UNSUPPORTED;
  reader->Clear();
  ChangePassword(control);
  if (SetupApplication) SetupApplication->Redraw = 1;
  return EFI_SUCCESS;
}

PoolString RunStringDialog(UI_CONTROL* control) {
  const UINT16 width = StorageWidth(*control);
  PoolBuffer stored = PoolBuffer::Zeroed(UINTN{width} + sizeof(CHAR16));
  if (stored)
    ReadVariableCache(control->Record.VariableIndex, GetIfrVarOffset(control->Record.Opcode), width,
                      stored.data());
  const PoolString initial = stored ? StringFromBytes(ByteView(stored)) : PoolString();
  return RunTextPopup(control, control->Record.HiiHandle, GetIfrPrompt(control->Record.Opcode), false,
                      initial);
}

void StoreStringDialogResult(void* container, UI_OBJECT*, void* data) {
  auto* control = static_cast<UI_CONTROL*>(container);
  const auto* text = static_cast<const PoolString*>(data);
  if (!text) return;
  if (!LengthInRange(*control, text->view())) {
    RunMessageBox(&MessageBoxTable[MESSAGE_BOX_INVALID_RANGE], MESSAGE_BOX_OK);
    return;
  }
  ReportText(control, text->view());
}

EFI_STATUS OpenStringDialog(UI_OBJECT* object, INPUT_READER* reader) {
  auto* control = static_cast<UI_CONTROL*>(object);
  if (!control->Focused || !reader->HasKey() || MapKeyToAction(&reader->Pending.Key) != UI_CMD_SELECT) {
    return EFI_UNSUPPORTED;
  }
  if (control->Record.Flags & CONTROL_FLAG_READ_ONLY) return EFI_UNSUPPORTED;
  reader->Clear();
  const PoolString typed = RunStringDialog(control);
  if (typed) StoreStringDialogResult(control, nullptr, const_cast<PoolString*>(&typed));
  return EFI_SUCCESS;
}

void ConvertToUpperCase(CHAR16* buffer, UINT64 count) {
  for (UINT64 index = 0; index < count; ++index) buffer[index] = ToUpper(buffer[index]);
}
