// The in-page editors of password and string questions: their text is typed on the question's own rows
// instead of in a dialog.
#include <algorithm>

#include "boot/keys.h"
#include "browser/variable_cache.h"
#include "generated/foyer_strings.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/protocol.h"
#include "uefi/oem/setup_password.h"
#include "uefi/oem/setup_variable.h"
#include "ui/upcalls.h"

namespace {

EFI_STATUS CreatePasswordEntryControl(UI_OBJECT** object);
EFI_STATUS DestroyPasswordEntryControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializePasswordEntryControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawPasswordEntryControl(UI_OBJECT* object);
EFI_STATUS HandlePasswordEntryControlInput(UI_OBJECT* object, INPUT_READER* reader);
EFI_STATUS CreateStringEntryControl(UI_OBJECT** object);
EFI_STATUS DestroyStringEntryControl(UI_OBJECT* object, BOOLEAN freeObject);
EFI_STATUS InitializeStringEntryControl(UI_OBJECT* object, const void* record);
EFI_STATUS DrawStringEntryControl(UI_OBJECT* object);
EFI_STATUS HandleStringEntryControlInput(UI_OBJECT* object, INPUT_READER* reader);

}  // namespace

constinit CONTROL_METHODS PasswordEntryControlClass = {
    {{CreatePasswordEntryControl, DestroyPasswordEntryControl, InitializePasswordEntryControl,
      DrawPasswordEntryControl, HandlePasswordEntryControlInput, CallEditSetNotify},
     SetControlFocus,
     CallEditSetPosition,
     CallEditSetSize,
     CallEditSetColors},
    nullptr,
};

constinit CONTROL_METHODS StringEntryControlClass = {
    {{CreateStringEntryControl, DestroyStringEntryControl, InitializeStringEntryControl,
      DrawStringEntryControl, HandleStringEntryControlInput, CallControlSetNotify},
     SetControlFocus,
     CallControlSetPosition,
     CallControlSetSize,
     CallControlSetColors},
    nullptr,
};

namespace {

constexpr UINT8 CURSOR_ATTRIBUTE = WHITE_ON_BLACK;

// The console's own cursor, which stands in the field being typed into.
void ShowCursorAt(UINT64 column, UINT64 row, bool setAttribute) {
  auto* out = ConOut();
  if (!out) return;
  if (setAttribute) out->SetAttribute(out, CURSOR_ATTRIBUTE);
  out->SetCursorPosition(out, column, row);
  out->EnableCursor(out, true);
}

void HideCursor() {
  if (auto* out = ConOut()) out->EnableCursor(out, false);
}

// One mask character per display cell of the text, at most `cells`.
void DrawMasked(UINT64 column, UINT64 row, StringView text, CHAR16 mask, UINT64 cells, UINT8 attribute) {
  const UINTN count = std::min<UINTN>(DisplayCells(text), cells);
  for (UINTN cell = 0; cell < count; ++cell) DrawString(column + cell, row, StringView(&mask, 1), attribute);
}

void DrawBlanks(UINT64 column, UINT64 row, UINT64 cells, UINT8 attribute) {
  for (UINT64 cell = 0; cell < cells; ++cell) DrawString(column + cell, row, u" ", attribute);
}

void FreshField(PoolString& field, UINTN capacity) {
  WipeAndFreeString(field);
  field = PoolString::WithRoomFor(capacity);
}

bool AppendCharacter(PoolString& field, CHAR16 character) {
  const UINTN length = field.size();
  if (!field || length >= field.room()) return false;
  field.data()[length] = character;
  field.data()[length + 1] = 0;
  return true;
}

// The password editor

PASSWORD_ENTRY_CONTROL& AsPassword(UI_OBJECT* object) {
  return *static_cast<PASSWORD_ENTRY_CONTROL*>(object);
}

UINT16 PasswordFieldColumn(const PASSWORD_ENTRY_CONTROL& control) {
  return control.Column + control.Width / 2;
}

UINT16 PasswordVisibleWidth(const PASSWORD_ENTRY_CONTROL& control) {
  const int width = control.Width - control.Width / 2 - 3;
  return static_cast<UINT16>(std::max(width, 0));
}

void ReleasePasswordFields(PASSWORD_ENTRY_CONTROL& control) {
  // Typed passwords never stay behind in freed pool.
  WipeAndFreeString(control.Text);
  WipeAndFreeString(control.Backup);
  WipeAndFreeString(control.NewText);
  WipeAndFreeString(control.ConfirmText);
}

EFI_STATUS CreatePasswordEntryControl(UI_OBJECT** object) {
  return CreateOfClass<PASSWORD_ENTRY_CONTROL>(object, &EditControlClass, PasswordEntryControlClass);
}

EFI_STATUS DestroyPasswordEntryControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<PASSWORD_ENTRY_CONTROL>(object, freeObject, &EditControlClass, ReleasePasswordFields);
}

EFI_STATUS InitializePasswordEntryControl(UI_OBJECT* object, const void* record) {
  PASSWORD_ENTRY_CONTROL& control = AsPassword(object);
  control.CurrentField = 0;
  std::fill(std::begin(control.CursorColumn), std::end(control.CursorColumn), 0);
  const auto* opcode = static_cast<const CONTROL_RECORD*>(record)->Opcode;
  const UINT16 width = GetIfrStorageWidth(opcode);
  control.Capacity = width < 2 ? 4 : static_cast<UINT16>(3 * width);
  control.FieldCount = 3;
  control.Mode = PASSWORD_MODE_SINGLE;
  control.MaxLength = control.Capacity;
  TRY(EditControlClass.Initialize(object, record));
  // The edit field starts from the stored bytes; a password editor starts empty.
  FreshField(control.Text, control.Capacity);
  FreshField(control.Backup, control.Capacity);
  control.MaxLength =
      static_cast<UINT16>(std::min<UINT64>(GetIfrMaximum(control.Record.Opcode), control.Capacity));
  if (control.MaxLength == 0) control.MaxLength = control.Capacity;
  control.NewText = PoolString::WithRoomFor(control.Capacity);
  control.ConfirmText = PoolString::WithRoomFor(control.Capacity);
  if (!control.Text || !control.NewText || !control.ConfirmText) return EFI_OUT_OF_RESOURCES;
  control.Record.HelpId = GetIfrHelp(control.Record.Opcode);
  return EFI_SUCCESS;
}

EFI_STATUS DrawPasswordEntryControl(UI_OBJECT* object) {
  PASSWORD_ENTRY_CONTROL& control = AsPassword(object);
  UINT8 labelColor = control.Focused ? control.FocusedPromptColor : control.PromptColor;
  UINT8 fieldColor = control.Editing ? control.EditingValueColor : control.FocusedValueColor;
  const DRAW_CONDITION condition = GreyOrHide(control, labelColor, fieldColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;
  HideCursor();

  struct ROW {
    EFI_STRING_ID Label;
    PoolString* Field;
  };
  ROW rows[3] = {};
  UINT16 rowCount = 0;
  switch (control.Mode) {
    case PASSWORD_MODE_CHANGE: rows[rowCount++] = {control.OldLabel, &control.Text}; [[fallthrough]];
    case PASSWORD_MODE_NEW:
      rows[rowCount++] = {control.NewLabel, &control.NewText};
      rows[rowCount++] = {control.ConfirmLabel, &control.ConfirmText};
      break;
    default: rows[rowCount++] = {control.OldLabel, &control.Text}; break;
  }
  PoolString labels[3];
  for (UINT16 row = 0; row < rowCount; ++row) {
    labels[row] = GetOwnPackageString(rows[row].Label);
    if (!labels[row]) return EFI_OUT_OF_RESOURCES;
  }

  const UINT8 background = control.Background;
  const UINT16 fieldColumn = PasswordFieldColumn(control);
  const UINT16 visible = PasswordVisibleWidth(control);
  for (UINT16 row = 0; row < rowCount; ++row) {
    const UINT64 y = UINT64{control.Row} + row;
    PoolString label = std::move(labels[row]);
    if (DisplayCells(label.view()) > control.Width / 2u)
      label = CutToCells(std::move(label), control.LabelWidth);
    DrawString(control.Column, y, label.view(), labelColor | background);
    const int blanks = control.Width / 2 - 2;
    DrawBlanks(fieldColumn, y, blanks > 0 ? blanks : 0, fieldColor | background);
    DrawString(fieldColumn, y, u"[", fieldColor | background);
    DrawString(UINT64{control.Column} + control.Width - 2, y, u"]", fieldColor | background);
    if (control.MaskChar) {
      DrawMasked(fieldColumn + 1u, y, rows[row].Field->view(), control.MaskChar, visible,
                 fieldColor | background);
    }
  }
  MarkRowsDirty(control.Row, UINT64{control.Row} + rowCount - 1);
  FlushScreen();
  if (control.Focused) {
    ShowCursorAt(fieldColumn + 1u + control.CursorColumn[std::min<UINT16>(control.CurrentField, 2)],
                 UINT64{control.Row} + control.CurrentField, false);
  }
  return condition.Drawn();
}

void ReportPassword(PASSWORD_ENTRY_CONTROL& control, bool withRecord) {
  if (!control.Notify) return;
  auto* data = NotifyDataOf<NOTIFY_PASSWORD_DATA>(&control, NOTIFY_PASSWORD);
  if (data) {
    data->VariableIndex = control.Record.VariableIndex;
    data->Offset = GetIfrVarOffset(control.Record.Opcode);
    data->Width = GetIfrStorageWidth(control.Record.Opcode);
    data->Value = control.Text.c_str();
  }
  control.Notify(control.NotifyContainer, &control, withRecord ? data : nullptr);
}

EFI_STATUS HandlePasswordEntryKey(PASSWORD_ENTRY_CONTROL& control, INPUT_READER* reader) {
  const UINT16 cursor = static_cast<UINT16>(PasswordFieldColumn(control) + 1u);
  if (reader->HasTicks()) {
    if (control.Editing || control.Focused) {
      ShowCursorAt(cursor + control.CursorColumn[std::min<UINT16>(control.CurrentField, 2)],
                   UINT64{control.Row} + control.CurrentField, true);
    }
    return EFI_UNSUPPORTED;
  }
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  const KEY_CODE_DATA key = reader->Pending.Key;
  const UINT16 lastField = control.FieldCount > 0 ? control.FieldCount - 1u : 0;
  switch (MapKeyToAction(&key)) {
    case UI_CMD_LEFT:
    case UI_CMD_RIGHT: return EFI_UNSUPPORTED;
    case UI_CMD_UP:
    case UI_CMD_PREVIOUS_FIELD:
      if (control.CurrentField > 0) --control.CurrentField;
      return EFI_UNSUPPORTED;
    case UI_CMD_DOWN:
    case UI_CMD_NEXT_FIELD:
      if (control.Mode == PASSWORD_MODE_SINGLE) return EFI_UNSUPPORTED;
      if (control.CurrentField < lastField) ++control.CurrentField;
      control.Editing = 0;
      return EFI_UNSUPPORTED;
    case UI_CMD_SELECT:
      if (control.CurrentField < lastField) ++control.CurrentField;
      ReportPassword(control, true);
      control.Editing = 0;
      control.Draw();
      return EFI_SUCCESS;
    case UI_CMD_BACKSPACE: {
      PoolString* field = control.Field(control.CurrentField);
      if (!field) return EFI_UNSUPPORTED;
      const UINTN length = field->size();
      if (length > 0) field->Truncate(length - 1);
      control.CursorColumn[control.CurrentField] =
          static_cast<UINT16>(std::min<UINTN>(field->size(), PasswordVisibleWidth(control)));
      control.Draw();
      return EFI_SUCCESS;
    }
    case UI_CMD_ABORT:
      ReportPassword(control, false);
      control.Editing = 0;
      return EFI_UNSUPPORTED;
    default: break;
  }
  const CHAR16 character = key.UnicodeChar;
  PoolString* field = control.Field(control.CurrentField);
  if (character == 0 || character == u'/' || !field) return EFI_UNSUPPORTED;
  if (EFI_ERROR(IsSystemIdCharAllowed(CurrentSetupFormId(), control.Record.QuestionId, character))) {
    return EFI_UNSUPPORTED;
  }
  if (field->size() >= control.Capacity || field->size() >= control.MaxLength) return EFI_UNSUPPORTED;
  if (!AppendCharacter(*field, character)) return EFI_UNSUPPORTED;
  const UINT16 visible = PasswordVisibleWidth(control);
  control.CursorColumn[control.CurrentField] =
      static_cast<UINT16>(std::min<UINTN>(field->size(), visible > 0 ? visible - 1u : 0));
  control.Draw();
  return EFI_SUCCESS;
}

EFI_STATUS HandlePasswordEntryControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  return HandlePasswordEntryKey(AsPassword(object), reader);
}

// The string editor

EDIT_CONTROL& AsString(UI_OBJECT* object) { return *static_cast<EDIT_CONTROL*>(object); }

UINT16 StringCursorColumn(const EDIT_CONTROL& edit, UINTN offset) {
  return static_cast<UINT16>(edit.Column + edit.LabelWidth + 1 + offset);
}

// The string editor keeps its cursor offset in the backup's terminator-free room: the offset is the
// text length capped to the field, recomputed at every use.
UINT16 StringCursorOffset(const EDIT_CONTROL& edit, UINTN cap) {
  return static_cast<UINT16>(std::min<UINTN>(edit.Length(), cap));
}

EFI_STATUS CreateStringEntryControl(UI_OBJECT** object) {
  return CreateOfClass<EDIT_CONTROL>(object, &EditControlClass, StringEntryControlClass);
}

EFI_STATUS DestroyStringEntryControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<EDIT_CONTROL>(object, freeObject, &EditControlClass);
}

EFI_STATUS InitializeStringEntryControl(UI_OBJECT* object, const void* record) {
  TRY(EditControlClass.Initialize(object, record));
  EDIT_CONTROL& edit = AsString(object);
  edit.Record.HelpId = GetIfrHelp(edit.Record.Opcode);
  if (const UINT64 maximum = GetIfrMaximum(edit.Record.Opcode); maximum != 0 && maximum < edit.MaxLength) {
    edit.MaxLength = static_cast<UINT16>(maximum);
  }
  return EFI_SUCCESS;
}

// The stored value of the question, read again into the text.
void ReloadStringValue(EDIT_CONTROL& edit) {
  if (!edit.Text) return;
  const UINTN bytes =
      std::min<UINTN>(GetIfrStorageWidth(edit.Record.Opcode), edit.Text.room() * sizeof(CHAR16));
  std::fill_n(edit.Text.data(), edit.Text.room(), 0);
  ReadVariableCache(edit.Record.VariableIndex, GetIfrVarOffset(edit.Record.Opcode), bytes, edit.Text.data());
}

EFI_STATUS DrawStringEntryControl(UI_OBJECT* object) {
  EDIT_CONTROL& edit = AsString(object);
  UINT8 labelColor = edit.Focused ? edit.FocusedPromptColor : edit.PromptColor;
  UINT8 fieldColor = !edit.Focused  ? labelColor
                     : edit.Editing ? edit.EditingValueColor
                                    : edit.FocusedValueColor;
  const DRAW_CONDITION condition = GreyOrHide(edit, labelColor, fieldColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;
  HideCursor();
  const UINT8 background = edit.Background;
  PoolString prompt =
      CutToCells(GetHiiString(edit.Record.HiiHandle, GetIfrPrompt(edit.Record.Opcode)), edit.LabelWidth);
  DrawString(edit.Column, edit.Row, prompt.view(), labelColor | background);

  const UINT64 open = UINT64{edit.Column} + edit.LabelWidth;
  DrawString(open, edit.Row, u"[", fieldColor | background);
  DrawBlanks(open + 1, edit.Row, edit.VisibleWidth, fieldColor | background);
  DrawString(open + edit.VisibleWidth + 1, edit.Row, u"]", fieldColor | background);
  if (edit.MaskChar) {
    DrawMasked(open + 1, edit.Row, edit.Text.view(), edit.MaskChar, edit.VisibleWidth,
               fieldColor | background);
  } else {
    ReloadStringValue(edit);
    StringView text = edit.Text.view();
    // A text longer than the field shows its tail.
    if (text.size() > edit.VisibleWidth) text.remove_prefix(text.size() - edit.VisibleWidth);
    DrawString(open + 1, edit.Row, text, fieldColor | background);
  }
  MarkRowsDirty(edit.Row, edit.Row);
  FlushScreen();
  if (edit.Focused)
    ShowCursorAt(StringCursorColumn(edit, StringCursorOffset(edit, edit.VisibleWidth)), edit.Row, false);
  return condition.Drawn();
}

void ReportString(EDIT_CONTROL& edit) {
  ReportValue(&edit, GetIfrVarOffset(edit.Record.Opcode), GetIfrStorageWidth(edit.Record.Opcode),
              edit.Text.c_str());
}

// Enter: the text is written through the notify function and shown.
void CommitString(EDIT_CONTROL& edit) {
  ReportString(edit);
  edit.Draw();
}

void StartStringEdit(EDIT_CONTROL& edit, bool replace) {
  if (edit.Editing) return;
  if (edit.Backup && edit.Text) CopyString({edit.Backup.data(), edit.Backup.room() + 1}, edit.Text.view());
  if (replace) edit.Text.Truncate(0);
  edit.Editing = 1;
}

EFI_STATUS HandleStringEntryKey(EDIT_CONTROL& edit, const KEY_CODE_DATA& key) {
  if (!edit.Text) return EFI_UNSUPPORTED;
  switch (MapKeyToAction(&key)) {
    case UI_CMD_SELECT: CommitString(edit); return EFI_SUCCESS;
    case UI_CMD_LEFT:
    case UI_CMD_RIGHT: return edit.Editing ? EFI_SUCCESS : EFI_UNSUPPORTED;
    case UI_CMD_UP:
    case UI_CMD_DOWN:
    case UI_CMD_PAGE_UP:
    case UI_CMD_PAGE_DOWN:
    case UI_CMD_ABORT:
    case UI_CMD_HOME:
    case UI_CMD_END:
      if (edit.Editing) {
        edit.Editing = 0;
        CommitString(edit);
      }
      return EFI_UNSUPPORTED;
    case UI_CMD_BACKSPACE:
      if (edit.Length() == 0) return EFI_UNSUPPORTED;
      StartStringEdit(edit, false);
      edit.Text.Truncate(edit.Length() - 1);
      CommitString(edit);
      return EFI_UNSUPPORTED;
    default: break;
  }
  const CHAR16 character = key.UnicodeChar;
  if (character == 0) return EFI_UNSUPPORTED;
  if (EFI_ERROR(IsSystemIdCharAllowed(CurrentSetupFormId(), edit.Record.QuestionId, character))) {
    return EFI_UNSUPPORTED;
  }
  // The first character of an edit replaces the old value.
  const UINTN length = edit.Editing ? edit.Length() : 0;
  if (length >= edit.Text.room() || length >= edit.MaxLength) return EFI_UNSUPPORTED;
  StartStringEdit(edit, true);
  AppendCharacter(edit.Text, character);
  ReportString(edit);
  edit.Draw();
  return EFI_UNSUPPORTED;
}

EFI_STATUS HandleStringEntryControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  EDIT_CONTROL& edit = AsString(object);
  if (edit.Editing || edit.Focused) {
    const UINTN cap = edit.VisibleWidth > 0 ? edit.VisibleWidth - 1u : 0;
    ShowCursorAt(StringCursorColumn(edit, StringCursorOffset(edit, cap)), edit.Row, true);
  }
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  return HandleStringEntryKey(edit, reader->Pending.Key);
}

}  // namespace

PoolString* PASSWORD_ENTRY_CONTROL::Field(UINT16 field) {
  switch (Mode) {
    case PASSWORD_MODE_CHANGE:
      return field == 0 ? &Text : field == 1 ? &NewText : field == 2 ? &ConfirmText : nullptr;
    case PASSWORD_MODE_NEW: return field == 0 ? &NewText : field == 1 ? &ConfirmText : nullptr;
    default: return field == 0 ? &Text : nullptr;
  }
}

void GetPasswordLabelIds(UINT16, UINT16 questionId, EFI_STRING_ID* oldLabel, EFI_STRING_ID* newLabel,
                         EFI_STRING_ID* confirmLabel) {
  if (questionId != ADMIN_PASSWORD_QUESTION && questionId != POWER_ON_PASSWORD_QUESTION) {
    *oldLabel = STR_ENTER_CURRENT_PASSWORD;
    *newLabel = STR_ENTER_NEW_PASSWORD;
    *confirmLabel = STR_CONFIRM_NEW_PASSWORD;
    return;
  }
  const UINT64 index = questionId == ADMIN_PASSWORD_QUESTION ? SETUP_PASSWORD_ADMIN : SETUP_PASSWORD_POWER_ON;
  if (auto* passwords = Locate<SETUP_PASSWORD_PROTOCOL>(); passwords && passwords->IsInstalled(index)) {
    *oldLabel = STR_OLD_PASSWORD;
  }
  *newLabel = STR_NEW_PASSWORD;
  *confirmLabel = STR_CONFIRM_PASSWORD;
}

EFI_STATUS ResetTextEditBuffers(PASSWORD_ENTRY_CONTROL* control) {
  FreshField(control->Text, control->Capacity);
  FreshField(control->NewText, control->Capacity);
  FreshField(control->ConfirmText, control->Capacity);
  FreshField(control->Backup, control->Capacity);
  std::fill(std::begin(control->CursorColumn), std::end(control->CursorColumn), 0);
  return EFI_SUCCESS;
}

EFI_STATUS IsSystemIdCharAllowed(UINT16 formId, UINT16 questionId, CHAR16 character) {
  const auto accept = [](bool allowed) { return allowed ? EFI_SUCCESS : EFI_UNSUPPORTED; };
  if (formId == FORM_SYSTEM_IDS) {
    if (questionId == SYSTEM_UUID_QUESTION) {
      const bool hex = (character >= u'0' && character <= u'9') || (character >= u'A' && character <= u'F') ||
                       (character >= u'a' && character <= u'f');
      return accept(hex || character == u'-');
    }
    return accept(character != u'\b' && character != u'\r');
  }
  if (formId == FORM_ADMIN_PASSWORD || formId == FORM_POWER_ON_PASSWORD) return accept(character != u'/');
  return EFI_SUCCESS;
}
