#include "ui/controls/edit.h"

#include "boot/keys.h"
#include "browser/variable_cache.h"
#include "support/print.h"
#include "ui/page.h"
#include "ui/popup_services.h"

// The Draw of the edit field, and the HandleInput of the numeric control, are stored by the platform's
// look at start-up.
constinit CONTROL_METHODS EditControlClass = ControlClassMethods({.Create = CreateEditControl,
                                                                  .Destroy = DestroyEditControl,
                                                                  .Initialize = InitializeEditControl,
                                                                  .Draw = ReturnUnsupported,
                                                                  .HandleInput = HandleEditControlInput,
                                                                  .SetFocus = SetEditControlFocus,
                                                                  .MeasureHeight = ReturnUnsupported});

constinit CONTROL_METHODS NumericControlClass = ControlClassMethods({.Create = CreateNumericControl,
                                                                     .Destroy = DestroyNumericControl,
                                                                     .Initialize = InitializeNumericControl,
                                                                     .Draw = DrawNumericControl,
                                                                     .HandleInput = ReturnUnsupported,
                                                                     .SetNotify = CallEditSetNotify,
                                                                     .SetPosition = CallEditSetPosition,
                                                                     .SetSize = CallEditSetSize,
                                                                     .SetColors = CallEditSetColors});

namespace {

constexpr CHAR16 PASSWORD_MASK = u'*';

void ReleaseEdit(EDIT_CONTROL& edit) {
  edit.Text.Reset();
  edit.Backup.Reset();
}

EFI_STATUS RedrawEdit(EDIT_CONTROL& edit) { return EditControlClass.Draw(&edit); }

void CopyInto(PoolString& destination, StringView text) {
  if (destination) CopyString({destination.data(), destination.room() + 1}, text);
}

void TakeBackup(EDIT_CONTROL& edit) { CopyInto(edit.Backup, edit.Text.view()); }

UINT64 WidthMask(UINT16 width) { return width >= 8 ? ~UINT64{0} : (UINT64{1} << (8 * width)) - 1; }

// The value read as a signed integer of the width.
INT64 SignExtend(UINT64 value, UINT16 width) {
  if (width >= 8) return static_cast<INT64>(value);
  const UINT64 sign = UINT64{1} << (8 * width - 1);
  value &= WidthMask(width);
  return static_cast<INT64>((value ^ sign) - sign);
}

bool IsSigned(const NUMERIC_CONTROL& numeric) { return numeric.DisplayMode == NUMERIC_SIGNED; }

// a < b in the numeric's comparison.
bool Less(const NUMERIC_CONTROL& numeric, UINT64 a, UINT64 b) {
  if (IsSigned(numeric)) return SignExtend(a, numeric.ValueWidth) < SignExtend(b, numeric.ValueWidth);
  return a < b;
}

// The opcode's bytes, as far as its own length reaches.
ByteView OpcodeBytes(const EFI_IFR_OP_HEADER* opcode) {
  return opcode ? ByteView(opcode, opcode->Length & 0x7F) : ByteView();
}

UINT64 ReadNumericStep(const EFI_IFR_OP_HEADER* opcode) {
  const ByteView bytes = OpcodeBytes(opcode);
  switch (bytes.Read<UINT8>(13).value_or(0) & EFI_IFR_NUMERIC_SIZE) {
    case 0: return bytes.Read<UINT8>(16).value_or(0);
    case 1: return bytes.Read<UINT16>(18).value_or(0);
    case 2: return bytes.Read<UINT32>(22).value_or(0);
    default: return bytes.Read<UINT64>(30).value_or(0);
  }
}

UINT8 ReadDisplayMode(const EFI_IFR_OP_HEADER* opcode) {
  if (!opcode || opcode->OpCode != EFI_IFR_NUMERIC_OP) return NUMERIC_HEX;
  switch (OpcodeBytes(opcode).Read<UINT8>(13).value_or(0) & 0x30) {
    case 0x20: return NUMERIC_HEX;
    case 0x00: return NUMERIC_SIGNED;
    default: return NUMERIC_UNSIGNED;
  }
}

// The cached value, or the standard default when that is out of range, clamped into the range.
UINT64 ReadNumericValue(NUMERIC_CONTROL& numeric) {
  const UINT32 variable = numeric.Record.VariableIndex;
  const UINT16 offset = GetIfrVarOffset(numeric.Record.Opcode);
  UINT8 bytes[16] = {};
  ReadVariableCache(variable, offset, numeric.ValueWidth, bytes);
  UINT64 value = ByteView(bytes, sizeof(UINT64)).ToNumber();
  if (IsNumericOutOfRange(&numeric, &value)) {
    UINT8 standard[16] = {};
    ReadVariableCache(variable, offset, numeric.ValueWidth, standard, true);
    value = ByteView(standard, sizeof(UINT64)).ToNumber();
  }
  if (Less(numeric, value, numeric.Minimum)) value = numeric.Minimum;
  if (Less(numeric, numeric.Maximum, value)) value = numeric.Maximum;
  return value;
}

// A copy of the key, given to the control as Enter or Esc.
KEY_CODE_DATA SyntheticKey(UINT16 scanCode, CHAR16 character) {
  KEY_CODE_DATA key{};
  key.ScanCode = scanCode;
  key.UnicodeChar = character;
  return key;
}

// Offers a key to one of the control's HandleInput slots, through a reader of its own.
EFI_STATUS OfferKey(OBJECT_METHODS& methods, UI_CONTROL* control, const KEY_CODE_DATA& key) {
  INPUT_READER reader{};
  reader.Methods = &InputReaderClass;
  reader.Pending.Kind = INPUT_KEY;
  reader.Pending.Key = key;
  return methods.HandleInput(control, &reader);
}

EFI_STATUS CommitWithEnter(NUMERIC_CONTROL& numeric) {
  return OfferKey(*numeric.Methods, &numeric, SyntheticKey(0, CHAR_CARRIAGE_RETURN));
}

bool AcceptsCharacter(const NUMERIC_CONTROL& numeric, CHAR16 character) {
  if (IsDigit(character)) return true;
  return numeric.DisplayMode == NUMERIC_HEX && HexDigitValue(character).has_value();
}

// Enter: the typed value goes to the cache when it is in range; otherwise the user is told and the
// text from before comes back.
EFI_STATUS CommitNumeric(NUMERIC_CONTROL* numeric) {
  const StringView text = numeric->Text.view();
  const bool doubledMinus =
      IsSigned(*numeric) && text.starts_with(u'-') && text.find(u'-', 1) != StringView::npos;
  if (text.empty() || doubledMinus) FormatNumericValue(numeric, numeric->Minimum);

  std::optional<UINT64> typed = ParseNumericText(*numeric, numeric->Text.view());
  UINT64 value = typed.value_or(0);
  if (!typed || !IsNumericInRange(numeric, &value)) {
    RunMessageBox(&MessageBoxTable[MESSAGE_BOX_INVALID_RANGE], MESSAGE_BOX_OK);
    return OfferKey(EditControlClass, numeric, SyntheticKey(SCAN_ESC, 0));
  }

  numeric->Value = value;
  if (numeric->Notify && numeric->NotifyData) {
    // The bytes from before the change are kept first: a driver that refuses the change gets them back.
    SaveCallbackValue(&numeric->Record);
    ReportValue(numeric, GetIfrVarOffset(numeric->Record.Opcode), GetIfrStorageWidth(numeric->Record.Opcode),
                &numeric->Value);
  }
  if (numeric->Record.Flags & CONTROL_FLAG_CALLBACK) {
    const CONTROL_RECORD record = numeric->Record;
    RunControlCallback(record, record.QuestionId, 0, EFI_BROWSER_ACTION_CHANGED);
    numeric = static_cast<NUMERIC_CONTROL*>(
        FindMainFrameControl(nullptr, CONTROL_TYPE_NUMERIC, record.HiiHandle, record.QuestionId));
    if (!numeric) return EFI_SUCCESS;
  }
  numeric->Editing = 0;
  return EFI_SUCCESS;
}

}  // namespace

// The edit field

EFI_STATUS CreateEditControl(UI_OBJECT** object) {
  return CreateOfClass<EDIT_CONTROL>(object, &UiControlClass, EditControlClass);
}

EFI_STATUS DestroyEditControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<EDIT_CONTROL>(object, freeObject, &UiControlClass, ReleaseEdit);
}

EFI_STATUS InitializeEditControl(UI_OBJECT* object, const void* record) {
  TRY(UiControlClass.Initialize(object, record));
  auto& edit = *static_cast<EDIT_CONTROL*>(object);
  const COLOR_SCHEME scheme = ReadColorScheme();
  edit.FocusedValueColor = scheme[5];
  edit.Background = scheme[6];
  edit.Foreground = scheme[7];
  edit.FocusedPromptColor = scheme[9];
  edit.PromptColor = scheme[10];
  edit.FocusedValueBackground = scheme[11];
  edit.EditingValueColor = scheme[12];
  edit.LabelWidth = static_cast<UINT16>(ControlLayout.LabelColumnWidth);

  const UINT16 width = GetIfrStorageWidth(edit.Record.Opcode);
  if (edit.MaxLength == 0) edit.MaxLength = width > 1 ? 3 * width : 4;
  edit.VisibleWidth = edit.MaxLength;
  if (edit.Width > edit.LabelWidth + 2) {
    edit.VisibleWidth = std::min<UINT16>(edit.MaxLength, edit.Width - edit.LabelWidth - 2);
  }
  edit.Text = PoolString::WithRoomFor(edit.MaxLength);
  if (edit.Record.Opcode && edit.Record.Opcode->OpCode == EFI_IFR_PASSWORD_OP) edit.MaskChar = PASSWORD_MASK;
  if (edit.Text) {
    // The stored bytes are the initial text of a string or password question.
    const UINTN bytes = std::min<UINTN>(width, edit.MaxLength * sizeof(CHAR16));
    ReadVariableCache(edit.Record.VariableIndex, GetIfrVarOffset(edit.Record.Opcode), bytes,
                      edit.Text.data());
  }
  edit.Backup = PoolString::WithRoomFor(edit.MaxLength);
  return EFI_SUCCESS;
}

EFI_STATUS SetEditControlFocus(UI_CONTROL* control, BOOLEAN focus) {
  TRY(SetControlFocus(control, focus));
  if (!focus) control->Editing = 0;
  return EFI_SUCCESS;
}

EFI_STATUS HandleEditControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  return HandleEditKey(static_cast<EDIT_CONTROL*>(object), &reader->Pending.Key);
}

EFI_STATUS HandleEditKey(EDIT_CONTROL* edit, const KEY_CODE_DATA* key) {
  if (!edit->Text) return EFI_UNSUPPORTED;
  switch (MapKeyToAction(key)) {
    case UI_CMD_BACKSPACE:
      if (edit->Length() == 0) return EFI_UNSUPPORTED;
      if (!edit->Editing) {
        TakeBackup(*edit);
        edit->Editing = 1;
      }
      edit->Text.Truncate(edit->Length() - 1);
      return RedrawEdit(*edit);
    case UI_CMD_ABORT:
      if (!edit->Editing) return EFI_UNSUPPORTED;
      CopyInto(edit->Text, edit->Backup.view());
      edit->Editing = 0;
      return RedrawEdit(*edit);
    default: break;
  }
  if (key->ScanCode != 0 || edit->Record.ControlType != CONTROL_TYPE_NUMERIC) return EFI_UNSUPPORTED;
  if (edit->Editing) {
    if (edit->Length() >= std::min(edit->MaxLength, edit->VisibleWidth)) return EFI_UNSUPPORTED;
  } else {
    // Typing replaces the value.
    TakeBackup(*edit);
    edit->Text.Truncate(0);
    edit->Editing = 1;
  }
  const UINTN length = edit->Length();
  if (length >= edit->Text.room()) return EFI_UNSUPPORTED;
  edit->Text.data()[length] = key->UnicodeChar;
  edit->Text.data()[length + 1] = 0;
  return RedrawEdit(*edit);
}

EFI_STATUS CallEditSetNotify(UI_OBJECT* object, void* container, UI_NOTIFY notify, void* data) {
  return EditControlClass.SetNotify(object, container, notify, data);
}

EFI_STATUS CallEditSetPosition(UI_CONTROL* control, UINT16 column, UINT16 row) {
  return EditControlClass.SetPosition(control, column, row);
}

EFI_STATUS CallEditSetSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  return EditControlClass.SetSize(control, width, height);
}

EFI_STATUS CallEditSetColors(UI_CONTROL* control, UINT8 foreground, UINT8 background) {
  return EditControlClass.SetColors(control, foreground, background);
}

// The numeric control

EFI_STATUS CreateNumericControl(UI_OBJECT** object) {
  return CreateOfClass<NUMERIC_CONTROL>(object, &EditControlClass, NumericControlClass);
}

EFI_STATUS DestroyNumericControl(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<NUMERIC_CONTROL>(object, freeObject, &EditControlClass);
}

EFI_STATUS InitializeNumericControl(UI_OBJECT* object, const void* data) {
  auto& numeric = *static_cast<NUMERIC_CONTROL*>(object);
  const auto* record = static_cast<const CONTROL_RECORD*>(data);
  const UINT16 width = record ? GetIfrStorageWidth(record->Opcode) : 0;
  numeric.MaxLength = width > 1 ? 3 * width : 4;
  TRY(EditControlClass.Initialize(object, data));
  numeric.MaskChar = 0;
  const EFI_IFR_OP_HEADER* opcode = numeric.Record.Opcode;
  numeric.ValueWidth = std::clamp<UINT16>(width, 1, 8);
  numeric.Minimum = GetIfrMinimum(opcode) & WidthMask(numeric.ValueWidth);
  numeric.Maximum = GetIfrMaximum(opcode) & WidthMask(numeric.ValueWidth);
  numeric.Step = ReadNumericStep(opcode);
  numeric.DisplayMode = ReadDisplayMode(opcode);
  numeric.Value = ReadNumericValue(numeric);
  FormatNumericValue(&numeric, numeric.Value);
  return EFI_SUCCESS;
}

EFI_STATUS DrawNumericControl(UI_OBJECT* object) {
  auto& numeric = *static_cast<NUMERIC_CONTROL*>(object);
  if (!numeric.Editing) {
    const UINT8 condition = numeric.Condition();
    if (condition != COND_NORMAL && condition != COND_GRAYED) return EFI_UNSUPPORTED;
    numeric.Value = ReadNumericValue(numeric);
    FormatNumericValue(&numeric, numeric.Value);
  }
  return EditControlClass.Draw(object);
}

void FormatNumericValue(NUMERIC_CONTROL* numeric, UINT64 value) {
  if (!numeric->Text) return;
  const std::span<CHAR16> text(numeric->Text.data(), numeric->Text.room() + 1);
  value &= WidthMask(numeric->ValueWidth);
  switch (numeric->DisplayMode) {
    case NUMERIC_HEX: BufferPrint(text, u"%lx", value); break;
    case NUMERIC_SIGNED: BufferPrint(text, u"%ld", SignExtend(value, numeric->ValueWidth)); break;
    default: {
      // Unsigned, all 64 bits of it.
      CHAR16 digits[21] = {};
      UINTN count = 0;
      do {
        digits[count++] = static_cast<CHAR16>(u'0' + value % 10);
        value /= 10;
      } while (value != 0);
      std::reverse(digits, digits + count);
      CopyString(text, StringView(digits, count));
      break;
    }
  }
}

std::optional<UINT64> ParseNumericText(const NUMERIC_CONTROL& numeric, StringView text) {
  const UINT16 width = numeric.ValueWidth;
  const bool negative = IsSigned(numeric) && text.starts_with(u'-');
  if (negative) text.remove_prefix(1);
  const UINT64 base = numeric.DisplayMode == NUMERIC_HEX ? 16 : 10;
  UINT64 magnitude = 0;
  for (CHAR16 character : text) {
    if (base == 10 ? !IsDigit(character) : !HexDigitValue(character).has_value()) break;
    const UINT64 digit = base == 10 ? UINT64{character} - u'0' : HexDigitValue(character).value_or(0);
    if (magnitude > (~UINT64{0} - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (!IsSigned(numeric)) {
    if (magnitude > WidthMask(width)) return std::nullopt;
    return magnitude;
  }
  // A signed value of the width: from -2^(8w-1) to 2^(8w-1) - 1.
  const UINT64 limit = UINT64{1} << (8 * width - 1);
  if (negative ? magnitude > limit : magnitude >= limit) return std::nullopt;
  return (negative ? ~magnitude + 1 : magnitude) & WidthMask(width);
}

BOOLEAN IsNumericOutOfRange(NUMERIC_CONTROL* numeric, UINT64* value) {
  return Less(*numeric, *value, numeric->Minimum) || Less(*numeric, numeric->Maximum, *value);
}

BOOLEAN IsNumericInRange(NUMERIC_CONTROL* numeric, UINT64* value) {
  return !IsNumericOutOfRange(numeric, value);
}

void StepNumericValue(UINT64* value, NUMERIC_CONTROL* numeric, UINT32 command, UINT8* changed) {
  const UINT16 width = numeric->ValueWidth;
  if (IsSigned(*numeric)) {
    const INT64 current = SignExtend(*value, width);
    const INT64 step = static_cast<INT64>(numeric->Step);
    const INT64 minimum = SignExtend(numeric->Minimum, width);
    const INT64 maximum = SignExtend(numeric->Maximum, width);
    if (command == UI_CMD_INCREASE) {
      if (step < 0 || current > maximum - step) return;
      *value = static_cast<UINT64>(current + step) & WidthMask(width);
    } else {
      if (step < 0 || current < minimum + step) return;
      *value = static_cast<UINT64>(current - step) & WidthMask(width);
    }
  } else if (command == UI_CMD_INCREASE) {
    if (*value > ~UINT64{0} - numeric->Step || *value + numeric->Step > numeric->Maximum) return;
    *value += numeric->Step;
  } else {
    if (*value < numeric->Step || *value - numeric->Step < numeric->Minimum) return;
    *value -= numeric->Step;
  }
  *changed = 1;
}

EFI_STATUS HandleNumericKey(NUMERIC_CONTROL* numeric, INPUT_EVENT* event) {
  if (numeric->Record.Flags & CONTROL_FLAG_READ_ONLY) return EFI_UNSUPPORTED;
  if (event->Kind != INPUT_KEY) return EFI_UNSUPPORTED;
  const KEY_CODE_DATA key = event->Key;
  switch (const UINT32 command = MapKeyToAction(&key)) {
    case UI_CMD_LEFT:
    case UI_CMD_RIGHT:
    case UI_CMD_UP:
    case UI_CMD_DOWN:
      // Leaving the field commits what was typed; the frame still moves.
      if (numeric->Editing) CommitWithEnter(*numeric);
      return EFI_UNSUPPORTED;
    case UI_CMD_INCREASE:
    case UI_CMD_DECREASE: {
      if (!numeric->Editing && numeric->Step != 0) {
        UINT64 value = ParseNumericText(*numeric, numeric->Text.view()).value_or(numeric->Value);
        UINT8 changed = 0;
        const UINT64 bound = command == UI_CMD_INCREASE ? numeric->Maximum : numeric->Minimum;
        if (value != bound) StepNumericValue(&value, numeric, command, &changed);
        FormatNumericValue(numeric, value);
        if (changed && IsNumericInRange(numeric, &value)) {
          const CONTROL_RECORD record = numeric->Record;
          CommitWithEnter(*numeric);
          if (record.Flags & CONTROL_FLAG_CALLBACK) {
            auto* now =
                FindMainFrameControl(nullptr, CONTROL_TYPE_NUMERIC, record.HiiHandle, record.QuestionId);
            if (now != numeric) return EFI_SUCCESS;
          }
        }
        return numeric->Draw();
      }
      if (numeric->Editing && IsSigned(*numeric)) return OfferKey(EditControlClass, numeric, key);
      return EFI_UNSUPPORTED;
    }
    case UI_CMD_SELECT: return CommitNumeric(numeric);
    case UI_CMD_BACKSPACE: return OfferKey(EditControlClass, numeric, key);
    case UI_CMD_LETTER:
    case UI_CMD_DIGIT:
      if (!AcceptsCharacter(*numeric, key.UnicodeChar)) return EFI_UNSUPPORTED;
      return OfferKey(EditControlClass, numeric, key);
    default:
      if (numeric->Editing) CommitWithEnter(*numeric);
      return EFI_UNSUPPORTED;
  }
}
