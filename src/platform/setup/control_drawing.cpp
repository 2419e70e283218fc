// How the core's controls look and what their keys do in the platform's setup: one line each, the
// prompt in the label column and the value behind it, and the marker U+25BA before a focused value.
#include <algorithm>
#include <cstring>
#include <limits>

#include "boot/keys.h"
#include "browser/variable_cache.h"
#include "forms/ifr_walk.h"
#include "generated/foyer_strings.h"
#include "platform/post/date_language.h"
#include "platform/setup/controls.h"
#include "platform/setup/look.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "ui/controls/date_time.h"
#include "ui/controls/page_tab.h"
#include "ui/controls/text_area.h"
#include "ui/controls/text_controls.h"

PoolString CutToCells(PoolString text, UINT64 cells) {
  if (text && DisplayCells(text.view()) > cells) text.Truncate(GetFittingLength(text.view(), cells));
  return text;
}

namespace {

constexpr UINT8 BRIGHT_WHITE = EFI_WHITE;
constexpr UINT8 SELECTED_BAR_ATTRIBUTE = WHITE_ON_BLACK;
constexpr CHAR16 FOCUS_MARK = u'\u25BA';
constexpr CHAR16 EARLIER_TABS_MARK = u'\u25C4';
constexpr CHAR16 LATER_TABS_MARK = u'\u25BA';
constexpr CHAR16 SEPARATOR_LEFT = u'\u251C';
constexpr CHAR16 SEPARATOR_LINE = u'\u2500';
constexpr CHAR16 SEPARATOR_RIGHT = u'\u2524';
constexpr UINT32 SHIFT_TAB_PATTERN = EFI_SHIFT_STATE_VALID | EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;

void MarkControlRows(UINT64 first, UINT64 last) {
  DirtyFirstRow = DirtyFirstRow == NO_DIRTY_ROW ? first : std::min(DirtyFirstRow, first);
  DirtyLastRow = DirtyLastRow == NO_DIRTY_ROW ? last : std::max(DirtyLastRow, last);
}

UINT64 Below(UINT64 value, UINT64 minus) { return value > minus ? value - minus : 0; }

// Text area

EFI_STATUS DrawTextAreaLines(TEXT_AREA& area, const PoolString& text, bool helpFrame) {
  const UINT8 attribute = area.Background | area.Foreground;
  for (UINT16 row = 0; row < area.Height; ++row) {
    if (area.BlankLine) DrawString(area.Column, UINT64{area.Row} + row, area.BlankLine.view(), attribute);
  }
  UINT16 lineCount = 0;
  const PoolString wrapped = WrapString(text.view(), area.Width, &lineCount);
  if (!wrapped || lineCount == 0) return EFI_OUT_OF_RESOURCES;
  const bool scrollable = helpFrame && lineCount > area.Height;
  if (!scrollable) {
    area.FirstVisibleLine = 0;
  } else if (area.FirstVisibleLine > lineCount - area.Height) {
    area.FirstVisibleLine = static_cast<UINT16>(lineCount - area.Height);
  }
  StringView rest = wrapped.view();
  UINT16 walked = 0;
  while (!rest.empty()) {
    StringView line = rest.substr(0, rest.find_first_of(u"\r\n"));
    rest.remove_prefix(line.size());
    if (rest.size() >= 2 && rest[0] == u'\r' && rest[1] == u'\n') {
      rest.remove_prefix(2);
    } else if (!rest.empty()) {
      rest.remove_prefix(1);
    }
    const UINT16 index = walked++;
    if (scrollable && index < area.FirstVisibleLine) continue;
    const UINT16 shownRow = scrollable ? index - area.FirstVisibleLine : index;
    if (shownRow >= area.Height) {
      if (scrollable) break;
      continue;
    }
    DrawAlignedString(area.Column, UINT64{area.Column} + area.Width, UINT64{area.Row} + shownRow,
                      area.Alignment, line, attribute);
  }
  if (helpFrame && !scrollable) ClearTextAreaEdge(&area);
  MarkRowsDirty(area.Row, UINT64{area.Row} + Below(area.Height, 1));
  FlushScreen();
  return EFI_SUCCESS;
}

// Date and time

constinit EFI_TIME DisplayedTime = {};
constinit CHAR16 TimeDigitBuffer[3] = {};
constinit CHAR16 DateDigitBuffer[5] = {};
constinit DATE_ORDER DateFormatKind = DATE_MONTH_FIRST;

DATE_ORDER CurrentDateOrder() { return ClassifyDateFormat(GetOwnPackageString(STR_DATE_FORMAT).view()); }

// The date fields on screen, in the format's order: which value, where it stands, where the cursor goes.
enum DATE_VALUE : UINT8 { DATE_DAY, DATE_MONTH, DATE_YEAR };
struct DATE_FIELD {
  DATE_VALUE Value;
  UINT8 Column;
  UINT8 Cursor;
};

std::array<DATE_FIELD, 3> DateFields(DATE_ORDER order) {
  switch (order) {
    case DATE_DAY_FIRST: return {{{DATE_DAY, 1, 2}, {DATE_MONTH, 4, 5}, {DATE_YEAR, 7, 10}}};
    case DATE_YEAR_FIRST: return {{{DATE_YEAR, 1, 4}, {DATE_MONTH, 6, 7}, {DATE_DAY, 9, 10}}};
    default: return {{{DATE_MONTH, 1, 2}, {DATE_DAY, 4, 5}, {DATE_YEAR, 7, 10}}};
  }
}

UINT16 DateValue(const EFI_TIME& time, DATE_VALUE value) {
  switch (value) {
    case DATE_DAY: return time.Day;
    case DATE_MONTH: return time.Month;
    default: return time.Year;
  }
}

void SetDateValue(EFI_TIME& time, DATE_VALUE value, UINT64 number) {
  switch (value) {
    case DATE_DAY: time.Day = static_cast<UINT8>(number); break;
    case DATE_MONTH: time.Month = static_cast<UINT8>(number); break;
    default: time.Year = static_cast<UINT16>(number); break;
  }
}

UINT8& TimeValue(EFI_TIME& time, UINT8 field) {
  return field == TIME_FIELD_HOUR ? time.Hour : field == TIME_FIELD_MINUTE ? time.Minute : time.Second;
}

UINT32 DateTimeCommand(const KEY_CODE_DATA& key) {
  if (key.ScanCode == 0 && key.UnicodeChar == u'\t') {
    if (MatchShiftState(key.ShiftState, SHIFT_TAB_PATTERN)) return UI_CMD_PREVIOUS_FIELD;
    if (MatchShiftState(key.ShiftState, 0)) return UI_CMD_NEXT_FIELD;
  }
  KEY_CODE_DATA copy = key;
  return MapKeyToAction(&copy);
}

void CommitCustomTimeDigits(TIME_CONTROL& time) {
  if (!time.Editing) return;
  TimeValue(DisplayedTime, time.CurrentField) =
      static_cast<UINT8>(StringToNumber(TimeDigitBuffer, BASE_DECIMAL));
  SetDateTimeValue(time.Record, DisplayedTime);
  time.Editing = 0;
}

void CommitCustomDateDigits(DATE_CONTROL& date) {
  if (!date.Editing) return;
  EFI_TIME value{};
  if (!EFI_ERROR(GetDateTimeValue(date.Record, value))) {
    SetDateValue(value, DateFields(DateFormatKind)[date.CurrentField % 3].Value,
                 StringToNumber(DateDigitBuffer, BASE_DECIMAL));
    // A date that the storage refuses leaves the stored date as it was.
    SetDateTimeValue(date.Record, value);
  }
  date.Editing = 0;
}

EFI_STATUS StepCustomDateFieldUp(DATE_CONTROL& date) {
  EFI_TIME value{};
  TRY(GetDateTimeValue(date.Record, value));
  switch (DateFields(CurrentDateOrder())[date.CurrentField % 3].Value) {
    case DATE_MONTH: value.Month = value.Month >= 12 ? 1 : value.Month + 1; break;
    case DATE_DAY: ++value.Day; break;
    default: ++value.Year; break;
  }
  EFI_STATUS status = SetDateTimeValue(date.Record, value);
  if (EFI_ERROR(status)) {
    value.Day = 1;
    status = SetDateTimeValue(date.Record, value);
  }
  return status;
}

EFI_STATUS StepCustomDateFieldDown(DATE_CONTROL& date) {
  EFI_TIME value{};
  TRY(GetDateTimeValue(date.Record, value));
  switch (DateFields(CurrentDateOrder())[date.CurrentField % 3].Value) {
    case DATE_MONTH: value.Month = value.Month <= 1 ? 12 : value.Month - 1; break;
    case DATE_DAY: value.Day = value.Day <= 1 ? 31 : value.Day - 1; break;
    default: --value.Year; break;
  }
  EFI_STATUS status = SetDateTimeValue(date.Record, value);
  while (EFI_ERROR(status) && value.Day >= 29) {
    --value.Day;
    status = SetDateTimeValue(date.Record, value);
  }
  return status;
}

// Shared by both: the blinking cursor and the refresh countdown at a tick.
EFI_STATUS HandleDateTimeTick(DATE_TIME_CONTROL& control, UINT64 cursorOffset) {
  if (control.Editing || control.Focused) {
    if (auto* out = ConOut()) {
      out->SetAttribute(out, control.Background | BRIGHT_WHITE);
      out->EnableCursor(out, true);
      out->SetCursorPosition(out, UINTN{control.Column} + control.LabelWidth + cursorOffset, control.Row);
    }
  }
  if (--control.RefreshCountdown == 0) {
    control.RefreshCountdown = control.Record.RefreshInterval();
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

// The digit typed into a rolling buffer of two digits; a value out of the field's range starts again.
void RollTwoDigits(CHAR16 (&buffer)[3], CHAR16 digit, UINT64 limit) {
  const UINTN length = StringView(buffer).size();
  buffer[0] = length == 0 ? u'0' : buffer[length - 1];
  buffer[1] = digit;
  buffer[2] = 0;
  if (StringToNumber(buffer, BASE_DECIMAL) >= limit) buffer[0] = u'0';
}

// The common keys of date and time; nothing when the key is left to the control's own rules.
std::optional<EFI_STATUS> HandleCommonDateTimeKey(DATE_TIME_CONTROL& control, UINT32 command,
                                                  void (*commit)(DATE_TIME_CONTROL&)) {
  switch (command) {
    case UI_CMD_F10: commit(control); return EFI_UNSUPPORTED;
    case UI_CMD_UP:
    case UI_CMD_DOWN:
    case UI_CMD_PAGE_UP:
    case UI_CMD_PAGE_DOWN:
    case UI_CMD_HOME:
    case UI_CMD_END: commit(control); return EFI_UNSUPPORTED;
    case UI_CMD_ABORT:
      if (GetIfrVarOffset(control.Record.Opcode) == 0) {
        control.Editing = 0;
        return EFI_UNSUPPORTED;
      }
      return EFI_SUCCESS;
    default: return std::nullopt;
  }
}

void CommitTime(DATE_TIME_CONTROL& control) { CommitCustomTimeDigits(static_cast<TIME_CONTROL&>(control)); }
void CommitDate(DATE_TIME_CONTROL& control) { CommitCustomDateDigits(control); }

EFI_STATUS HandleCustomTimeKey(TIME_CONTROL& time, const KEY_CODE_DATA& key) {
  const UINT32 command = DateTimeCommand(key);
  if (const auto common = HandleCommonDateTimeKey(time, command, CommitTime)) return *common;
  switch (command) {
    case UI_CMD_SELECT:
    case UI_CMD_NEXT_FIELD:
    case UI_CMD_PREVIOUS_FIELD:
      CommitCustomTimeDigits(time);
      time.CurrentField = time.CurrentField == TIME_FIELD_HOUR ? TIME_FIELD_MINUTE : TIME_FIELD_HOUR;
      return EFI_SUCCESS;
    case UI_CMD_LEFT:
    case UI_CMD_DECREASE:
      CommitCustomTimeDigits(time);
      DecrementTimeField(&time);
      return EFI_SUCCESS;
    case UI_CMD_RIGHT:
    case UI_CMD_INCREASE:
      CommitCustomTimeDigits(time);
      IncrementTimeField(&time);
      return EFI_SUCCESS;
    case UI_CMD_DIGIT: {
      if (!time.Editing) {
        time.Editing = 1;
        BufferPrint(TimeDigitBuffer, u"%d", TimeValue(DisplayedTime, time.CurrentField));
      }
      RollTwoDigits(TimeDigitBuffer, key.UnicodeChar, time.CurrentField == TIME_FIELD_HOUR ? 24 : 60);
      return time.Draw();
    }
    default: return EFI_UNSUPPORTED;
  }
}

EFI_STATUS HandleCustomDateKey(DATE_CONTROL& date, const KEY_CODE_DATA& key) {
  const UINT32 command = DateTimeCommand(key);
  if (const auto common = HandleCommonDateTimeKey(date, command, CommitDate)) return *common;
  switch (command) {
    case UI_CMD_SELECT:
    case UI_CMD_NEXT_FIELD:
      CommitCustomDateDigits(date);
      date.CurrentField = date.CurrentField >= 2 ? 0 : date.CurrentField + 1;
      return EFI_SUCCESS;
    case UI_CMD_PREVIOUS_FIELD:
      CommitCustomDateDigits(date);
      date.CurrentField = date.CurrentField == 0 ? 2 : date.CurrentField - 1;
      return EFI_SUCCESS;
    case UI_CMD_LEFT:
    case UI_CMD_DECREASE:
      CommitCustomDateDigits(date);
      StepCustomDateFieldDown(date);
      return EFI_SUCCESS;
    case UI_CMD_RIGHT:
    case UI_CMD_INCREASE:
      CommitCustomDateDigits(date);
      StepCustomDateFieldUp(date);
      return EFI_SUCCESS;
    case UI_CMD_DIGIT: {
      const CHAR16 digit = key.UnicodeChar;
      if (!date.Editing) {
        std::fill(std::begin(DateDigitBuffer), std::end(DateDigitBuffer), 0);
        date.Editing = 1;
        DateFormatKind = CurrentDateOrder();
        EFI_TIME value{};
        GetDateTimeValue(date.Record, value);
        BufferPrint(DateDigitBuffer, u"%d",
                    DateValue(value, DateFields(DateFormatKind)[date.CurrentField % 3].Value));
      }
      if (DateFields(DateFormatKind)[date.CurrentField % 3].Value == DATE_YEAR) {
        const UINTN length = StringView(DateDigitBuffer).size();
        if (length < 4) {
          DateDigitBuffer[length] = digit;
        } else {
          std::memmove(DateDigitBuffer, DateDigitBuffer + 1, 3 * sizeof(CHAR16));
          DateDigitBuffer[3] = digit;
        }
        DateDigitBuffer[4] = 0;
      } else {
        const UINTN length = StringView(DateDigitBuffer).size();
        DateDigitBuffer[0] = length == 0 ? u'0' : DateDigitBuffer[length - 1];
        DateDigitBuffer[1] = digit;
        DateDigitBuffer[2] = 0;
      }
      return date.Draw();
    }
    default: return EFI_UNSUPPORTED;
  }
}

void DrawPrompt(const UI_CONTROL& control, UINT16 labelWidth, UINT8 attribute) {
  PoolString prompt = GetHiiString(control.Record.HiiHandle, GetIfrPrompt(control.Record.Opcode));
  if (!prompt) return;
  // A prompt wider than the label column is cut to it.
  prompt = CutToCells(std::move(prompt), labelWidth);
  DrawString(control.Column, control.Row, prompt.view(), attribute);
}

// One-of

EFI_STATUS RebuildOneOfOptions(ONE_OF_CONTROL& control) {
  OPTION_LIST list;
  TRY(GetOptionList(control.Record, list));
  control.OptionHandle = list.HiiHandle ? list.HiiHandle : control.Record.HiiHandle;
  control.Options.Reset();
  // Current and OptionCount are 16-bit: options beyond their reach are not offered.
  const UINTN count = std::min<UINTN>(list.Count(), std::numeric_limits<UINT16>::max());
  TRY(control.Options.Reserve(std::max<UINTN>(count, 1)));
  for (UINTN index = 0; index < count; ++index)
    control.Options.Append({list.StringIds[index], list.Values[index]});
  control.OptionCount = static_cast<UINT16>(control.Options.size());
  FindOneOfCurrentOption(&control);
  return EFI_SUCCESS;
}

EFI_STATUS HandleCustomOneOfKey(ONE_OF_CONTROL* control, const KEY_CODE_DATA& key) {
  KEY_CODE_DATA copy = key;
  const UINT32 command = MapKeyToAction(&copy);
  bool back = false;
  switch (command) {
    case UI_CMD_LEFT:
    case UI_CMD_DECREASE: back = true; break;
    case UI_CMD_RIGHT:
    case UI_CMD_INCREASE: back = false; break;
    default: return EFI_UNSUPPORTED;
  }
  const UINT32 variable = control->Record.VariableIndex;
  if (variable == VARIABLE_INDEX_BOOT_ORDER || variable == VARIABLE_INDEX_LEGACY_DEV_ORDER) {
    SelectAdjacentOrderEntry(control, back ? 0 : 1);
    return EFI_SUCCESS;
  }
  // A one-of with no visible option has nothing to step to.
  if (control->OptionCount == 0) return EFI_SUCCESS;
  if (back) {
    control->Current = control->Current == 0 ? control->OptionCount - 1 : control->Current - 1;
  } else {
    control->Current = control->Current + 1u >= control->OptionCount ? 0 : control->Current + 1;
  }
  ApplyOneOfSelection(&control);
  return EFI_SUCCESS;
}

// Page tabs

struct TAB_LAYOUT {
  UINT16 FirstShown = 0;
  UINT16 ShownRow = 0;
  UINT16 RowBreaks = 0;
  UINT16 ShownCount = 0;
};

}  // namespace

EFI_STATUS DrawCustomTextArea(UI_OBJECT* object) {
  auto& area = *static_cast<TEXT_AREA*>(object);
  if (area.Record.Conditional && area.Condition() != COND_NORMAL) return EFI_UNSUPPORTED;
  const PoolString text = area.Text();
  if (!text) return EFI_OUT_OF_RESOURCES;
  if (text.empty()) {
    // An empty subtitle is a separator that joins the pop-up's side borders.
    auto line = PoolArray<CHAR16>::Zeroed(UINTN{area.Width} + 3);
    if (!line) return EFI_OUT_OF_RESOURCES;
    line[0] = SEPARATOR_LEFT;
    std::fill_n(line.data() + 1, area.Width, SEPARATOR_LINE);
    line[UINTN{area.Width} + 1] = SEPARATOR_RIGHT;
    DrawString(Below(area.Column, 2), area.Row, StringView(line.data(), UINTN{area.Width} + 2), 0);
    return EFI_OUT_OF_RESOURCES;
  }
  return DrawTextAreaLines(area, text, area.FrameType == FRAME_HELP);
}

EFI_STATUS HandleCustomTextAreaInput(UI_OBJECT*, INPUT_READER* reader) {
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  const UINT32 command = MapKeyToAction(&reader->Pending.Key);
  if ((command == UI_CMD_UP || command == UI_CMD_DOWN) && OnSubPage()) return EFI_SUCCESS;
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawCustomOneOfControl(UI_OBJECT* object) {
  auto& control = *static_cast<ONE_OF_CONTROL*>(object);
  if (control.OpenList) {
    control.OpenList->Draw();
    return EFI_SUCCESS;
  }
  UINT8 valueColor = control.ValueColor;
  UINT8 promptColor = control.Focused ? control.FocusedPromptColor : control.PromptColor;
  if (GreyOrHide(control, valueColor, promptColor).Hidden) return EFI_UNSUPPORTED;
  TRY(RebuildOneOfOptions(control));

  if (control.Prompt != INVALID_STRING_ID) {
    const PoolString prompt =
        CutToCells(GetHiiString(control.Record.HiiHandle, control.Prompt), control.LabelWidth);
    DrawString(control.Column, control.Row, prompt.view(), control.Background | promptColor);
  }
  const ONE_OF_OPTION_ENTRY* option = control.CurrentOption();
  PoolString value;
  if (option && option->StringId != INVALID_STRING_ID)
    value = GetHiiString(control.OptionHandle, option->StringId);
  const UINTN avail = Below(control.Width, control.LabelWidth);
  const PoolString shown = FitWithEllipsis(value.view(), Below(avail, 2), Below(avail, 5));
  const PoolString line = Format(u"%c%s ", control.Focused ? FOCUS_MARK : u' ', shown);
  const UINT64 column = UINT64{control.Column} + control.LabelWidth;
  const UINT8 attribute = control.Focused ? (control.FocusedValueBackground | control.FocusedValueForeground)
                                          : (control.Background | valueColor);
  DrawString(column, control.Row, line.view(), attribute);
  // Blanks up to the control's width taken as a screen column, so a pop-up's right border stays.
  for (UINT64 blank = column + DisplayCells(line.view()); blank < control.Width; ++blank) {
    DrawString(blank, control.Row, u" ", control.Background | valueColor);
  }
  MarkControlRows(control.Row, UINT64{control.Row} + control.Height);
  return EFI_SUCCESS;
}

EFI_STATUS HandleCustomOneOfControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto* control = static_cast<ONE_OF_CONTROL*>(object);
  if ((control->Record.Flags & CONTROL_FLAG_READ_ONLY) || reader->HasTicks() || !control->Focused) {
    return EFI_UNSUPPORTED;
  }
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  return HandleCustomOneOfKey(control, reader->Pending.Key);
}

EFI_STATUS DrawCustomEditControl(UI_OBJECT* object) {
  auto& edit = *static_cast<EDIT_CONTROL*>(object);
  UINT8 promptColor = edit.Focused ? edit.FocusedPromptColor : edit.PromptColor;
  UINT8 valueColor = !edit.Focused  ? edit.Foreground
                     : edit.Editing ? edit.EditingValueColor
                                    : edit.FocusedValueColor;
  const DRAW_CONDITION condition = GreyOrHide(edit, promptColor, valueColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;

  if (const EFI_STRING_ID prompt = GetIfrPrompt(edit.Record.Opcode); prompt != INVALID_STRING_ID) {
    PoolString text = GetHiiString(edit.Record.HiiHandle, prompt);
    text = CutToCells(std::move(text), edit.LabelWidth);
    DrawString(edit.Column, edit.Row, text.view(), promptColor | edit.Background);
  }
  const UINT8 value = valueColor | edit.Background;
  const UINT64 open = UINT64{edit.Column} + edit.LabelWidth;
  DrawString(open, edit.Row, u"[", value);
  DrawString(Below(UINT64{edit.Column} + edit.Width, 2), edit.Row, u"]", value);
  const UINT64 visible = Below(edit.Width, UINT64{edit.LabelWidth} + 3);
  for (UINT64 cell = 1; cell <= visible; ++cell) DrawString(open + cell, edit.Row, u" ", value);
  DrawString(open + 1, edit.Row, edit.Text.view(), value);
  MarkControlRows(edit.Row, edit.Row);
  FlushScreen();
  return condition.Drawn();
}

EFI_STATUS HandleCustomNumericControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto* numeric = static_cast<NUMERIC_CONTROL*>(object);
  if (reader->HasTicks()) {
    if (!numeric->Focused && !numeric->Editing) return EFI_UNSUPPORTED;
    if (auto* out = ConOut()) {
      out->EnableCursor(out, true);
      out->SetAttribute(out, BRIGHT_WHITE);
      out->SetCursorPosition(out, UINTN{numeric->Column} + numeric->LabelWidth + numeric->Length() + 1,
                             numeric->Row);
    }
    return EFI_UNSUPPORTED;
  }
  if (reader->HasKey()) return HandleNumericKey(numeric, &reader->Pending);
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawCustomTimeControl(UI_OBJECT* object) {
  auto& time = *static_cast<TIME_CONTROL*>(object);
  UINT8 valueColor = time.ValueColor;
  UINT8 promptColor = time.Focused ? time.FocusedPromptColor : time.PromptColor;
  if (!time.Editing) GetDateTimeValue(time.Record, DisplayedTime);
  const DRAW_CONDITION condition = GreyOrHide(time, valueColor, promptColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;

  DrawPrompt(time, time.LabelWidth, time.Background | promptColor);
  const UINT64 column = UINT64{time.Column} + time.LabelWidth;
  const PoolString line = Format(u"%c  :     ", time.Focused ? FOCUS_MARK : u' ');
  DrawString(column, time.Row, line.view(), time.Background | valueColor);
  for (UINT8 field = TIME_FIELD_HOUR; field <= TIME_FIELD_MINUTE; ++field) {
    const bool current = field == time.CurrentField;
    CHAR16 digits[3] = {};
    if (current && time.Editing) {
      CopyString(digits, TimeDigitBuffer);
    } else {
      BufferPrint(digits, u"%02d", TimeValue(DisplayedTime, field));
    }
    const UINT8 attribute = current && time.Focused
                                ? (time.FocusedFieldBackground | time.FocusedFieldForeground)
                                : (time.Background | valueColor);
    DrawString(column + 1 + 3 * field, time.Row, digits, attribute);
  }
  MarkControlRows(time.Row, time.Row);
  return condition.Drawn();
}

EFI_STATUS HandleCustomTimeControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& time = *static_cast<TIME_CONTROL*>(object);
  if (reader->HasTicks()) return HandleDateTimeTick(time, time.CurrentField == TIME_FIELD_HOUR ? 2 : 5);
  if (reader->HasKey() && time.Focused) {
    if (time.Record.Flags & CONTROL_FLAG_READ_ONLY) return EFI_UNSUPPORTED;
    return HandleCustomTimeKey(time, reader->Pending.Key);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawCustomDateControl(UI_OBJECT* object) {
  auto& date = *static_cast<DATE_CONTROL*>(object);
  const UINT8 value = date.Background | date.ValueColor;
  const UINT8 currentField = date.FocusedFieldBackground | date.FocusedFieldForeground;
  UINT8 promptColor = date.Focused ? date.FocusedPromptColor : date.PromptColor;
  EFI_TIME shown{};
  GetDateTimeValue(date.Record, shown);
  // Only the prompt turns grey: the date itself keeps its colours.
  const DRAW_CONDITION condition = GreyOrHide(date, promptColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;
  if (auto* out = ConOut()) out->EnableCursor(out, false);

  DrawPrompt(date, date.LabelWidth, date.Background | promptColor);
  const PoolString format = GetOwnPackageString(STR_DATE_FORMAT);
  const UINT64 column = UINT64{date.Column} + date.LabelWidth;
  const PoolString line = Format(u"%c%s", date.Focused ? FOCUS_MARK : u' ', format);
  DrawString(column, date.Row, line.view(), value);
  const DATE_ORDER order = date.Editing ? DateFormatKind : ClassifyDateFormat(format.view());
  const auto fields = DateFields(order);
  for (UINTN index = 0; index < fields.size(); ++index) {
    const DATE_FIELD& field = fields[index];
    CHAR16 digits[5] = {};
    if (index == date.CurrentField && date.Editing) {
      CopyString(digits, DateDigitBuffer);
    } else {
      BufferPrint(digits, field.Value == DATE_YEAR ? u"%04d" : u"%02d", DateValue(shown, field.Value));
    }
    const bool current = index == date.CurrentField && date.Focused;
    DrawString(column + field.Column, date.Row, digits, current ? currentField : value);
  }
  MarkControlRows(date.Row, date.Row);
  return condition.Drawn();
}

EFI_STATUS HandleCustomDateControlInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& date = *static_cast<DATE_CONTROL*>(object);
  if (reader->HasTicks()) {
    const DATE_ORDER order = date.Editing ? DateFormatKind : CurrentDateOrder();
    return HandleDateTimeTick(date, DateFields(order)[date.CurrentField % 3].Cursor);
  }
  if (reader->HasKey() && date.Focused) {
    if (date.Record.Flags & CONTROL_FLAG_READ_ONLY) return EFI_UNSUPPORTED;
    return HandleCustomDateKey(date, reader->Pending.Key);
  }
  return EFI_UNSUPPORTED;
}

EFI_STATUS DrawCustomRefControl(UI_OBJECT* object) {
  auto& ref = *static_cast<REF_CONTROL*>(object);
  UINT8 promptColor = ref.Focused ? ref.FocusedPromptColor : ref.PromptColor;
  const DRAW_CONDITION condition = GreyOrHide(ref, promptColor);
  if (condition.Hidden) return EFI_UNSUPPORTED;
  const PoolString prompt = GetHiiString(ref.Record.HiiHandle, GetIfrPrompt(ref.Record.Opcode));
  if (!prompt) return EFI_OUT_OF_RESOURCES;
  const bool subPage = OnSubPage();
  PoolString line = Format(u"%c%s", subPage && ref.Focused ? FOCUS_MARK : u' ', prompt);
  if (!line) return EFI_OUT_OF_RESOURCES;
  line = FitWithEllipsis(line.view(), Below(ref.Width, 2), Below(ref.Width, 5));
  const UINT64 column = Below(ref.Column, 1);
  UINT8 attribute = ref.Focused ? (ref.FocusedBackground | promptColor) : (ref.LineBackground | promptColor);
  if (ref.Focused && !subPage) {
    // The selected line of a drop-down menu is the bar itself: its prompt is drawn in the bar's colours.
    FillRectangle(column, ref.Row, ref.Width, ref.Height, SELECTED_BAR_ATTRIBUTE);
    attribute = condition.Greyed ? (SELECTED_BAR_ATTRIBUTE & ~FOREGROUND_MASK) | GREYED_COLOR
                                 : SELECTED_BAR_ATTRIBUTE;
  }
  DrawString(column, ref.Row, line.view(), attribute);
  MarkControlRows(ref.Row, ref.Row);
  return condition.Drawn();
}

// On a pop-up an action's focus colours are the pop-up's own, so the selected action carries the marker
// that a selected reference carries there; elsewhere it is the core's line.
EFI_STATUS DrawCustomActionControl(UI_OBJECT* object) {
  const EFI_STATUS drawn = DrawActionControl(object);
  const auto& action = *static_cast<const ACTION_CONTROL*>(object);
  if (EFI_ERROR(drawn) || !OnSubPage() || action.Column == 0) return drawn;
  const CHAR16 mark = action.Focused ? FOCUS_MARK : u' ';
  const UINT8 attribute = action.Focused ? (action.FocusedBackground | action.FocusedForeground)
                                         : (action.Background | action.Foreground);
  DrawString(action.Column - 1u, action.Row, StringView(&mark, 1), attribute);
  return drawn;
}

EFI_STATUS DrawCustomTextControl(UI_OBJECT* object) {
  auto& text = *static_cast<TEXT_CONTROL*>(object);
  UINT8 color = text.Foreground;
  const DRAW_CONDITION condition = GreyOrHide(text, color);
  if (condition.Hidden) return EFI_UNSUPPORTED;
  // Both texts are read again at every draw, so a driver's new text shows at once.
  const EFI_IFR_OP_HEADER* opcode = text.Record.Opcode;
  const bool isText = opcode && opcode->OpCode == EFI_IFR_TEXT_OP;
  const PoolString prompt =
      GetHiiString(text.Record.HiiHandle, isText ? IFR_FIELD(opcode, EFI_IFR_TEXT, Statement.Prompt) : 0);
  const PoolString second =
      GetHiiString(text.Record.HiiHandle, isText ? IFR_FIELD(opcode, EFI_IFR_TEXT, TextTwo) : 0);
  if (!prompt || !second) return EFI_OUT_OF_RESOURCES;
  MethodsOf<TEXT_CONTROL_METHODS>(&text).SetTexts(&text, prompt.c_str(), second.c_str());
  if (text.Prompt.empty()) return EFI_UNSUPPORTED;

  const UINT8 attribute = color | text.Background;
  if (text.Second.empty() && text.Height > 1) {
    // A notice, wrapped at word boundaries over the rows its pop-up gave it.
    const UINTN columns = std::min<UINTN>(Below(text.LabelWidth, 2), NoticeColumns());
    DrawWrappedText(text.Column, text.Row, static_cast<UINT16>(std::max<UINTN>(columns, 1)), text.Height,
                    text.Prompt.view(), attribute);
    MarkControlRows(text.Row, text.Row + text.Height - 1u);
    return condition.Drawn();
  }
  const PoolString label = CutToCells(DuplicateString(text.Prompt.view()), text.LabelWidth);
  DrawString(text.Column, text.Row, label.view(), attribute);
  const UINT64 room = Below(text.Width, UINT64{text.LabelWidth} + 2);
  const PoolString value = CutToCells(DuplicateString(text.Second.view()), room);
  DrawString(UINT64{text.Column} + text.LabelWidth, text.Row, value.view(), attribute);
  MarkControlRows(text.Row, text.Row);
  return condition.Drawn();
}

EFI_STATUS DrawCustomPageTabControl(UI_OBJECT* object) {
  auto& tab = *static_cast<PAGE_TAB_CONTROL*>(object);
  // A greyed tab row keeps its colours.
  const DRAW_CONDITION condition = GreyOrHide(tab);
  if (condition.Hidden) return EFI_UNSUPPORTED;

  // A row of tabs that holds the current one; earlier and later rows are marked by arrows.
  TAB_LAYOUT layout;
  UINT64 running = 0;
  bool currentMet = false;
  for (UINT16 index = 0; index < tab.TabCount; ++index) {
    const PAGE_TAB_ENTRY& entry = tab.Tabs[index];
    if (entry.TitleId == 0 || entry.TitleId == INVALID_STRING_ID) return EFI_OUT_OF_RESOURCES;
    const PoolString title = GetHiiString(entry.HiiHandle, entry.TitleId);
    if (!title) return EFI_OUT_OF_RESOURCES;
    const UINT64 cells = DisplayCells(title.view()) + 2;
    running += cells;
    if (running >= Below(tab.UsableWidth, 2)) {
      ++layout.RowBreaks;
      if (currentMet) break;
      layout.FirstShown = index;
      ++layout.ShownRow;
      layout.ShownCount = 0;
      running = cells + 2;
    }
    if (index == tab.CurrentTab) currentMet = true;
    ++layout.ShownCount;
  }
  tab.FirstShownTab = layout.FirstShown;
  tab.ShownRow = layout.ShownRow;
  tab.RowBreaks = layout.RowBreaks;
  tab.ShownCount = layout.ShownCount;

  const UINT8 normal = tab.Foreground | tab.Background;
  if (layout.ShownRow != 0 && !tab.SubPage) {
    const CHAR16 mark[] = {EARLIER_TABS_MARK, u' ', 0};
    DrawString(tab.Column, tab.Row, mark, normal);
  }
  UINT64 column = UINT64{tab.Column} + 1;
  for (UINT16 index = layout.FirstShown;
       index < layout.FirstShown + layout.ShownCount && index < tab.TabCount; ++index) {
    const PAGE_TAB_ENTRY& entry = tab.Tabs[index];
    const PoolString title = GetHiiString(entry.HiiHandle, entry.TitleId);
    const PoolString cell = Format(u" %s ", title);
    const bool current = index == tab.CurrentTab;
    if (current) PageTabColumn = static_cast<UINT8>(column);
    DrawString(column, tab.Row, cell.view(),
               current ? (tab.CurrentBackground | tab.CurrentForeground) : normal);
    column += DisplayCells(title.view()) + 2;
  }
  if (layout.ShownRow < layout.RowBreaks && !tab.SubPage) {
    DrawString(Below(ScreenColumns, 1), tab.Row, StringView(&LATER_TABS_MARK, 1), normal);
  }
  MarkRowsDirty(tab.Row, tab.Row);
  return condition.Drawn();
}
