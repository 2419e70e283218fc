#include "ui/message_box.h"

#include "boot/keys.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "support/colors.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "ui/upcalls.h"

constinit MESSAGE_BOX_METHODS MessageBoxClass = {
    ControlClassMethods({.Create = CreateMessageBox,
                         .Destroy = DestroyMessageBox,
                         .Initialize = InitializeMessageBox,
                         .Draw = DrawMessageBox,
                         .HandleInput = HandleMessageBoxInput,
                         .SetFocus = SetFocusFlag,
                         .MeasureHeight = ReturnUnsupported}),
    SetMessageBoxType,
};

constinit bool WidePopupFlag = false;

namespace {

constexpr MESSAGE_BOX_DESCRIPTOR SystemBox(EFI_STRING_ID title, EFI_STRING_ID message) {
  return {0, 0, title, 0, OWN_PACKAGE_HANDLE, message};
}

}  // namespace

constinit MESSAGE_BOX_DESCRIPTOR MessageBoxTable[SYSTEM_MESSAGE_BOX_COUNT] = {
    SystemBox(STR_LOAD_PREVIOUS_TITLE, STR_LOAD_PREVIOUS_QUESTION),
    SystemBox(STR_LOAD_FAIL_SAFE_TITLE, STR_LOAD_FAIL_SAFE_QUESTION),
    SystemBox(STR_LOAD_DEFAULTS_TITLE, STR_LOAD_DEFAULTS_QUESTION),
    SystemBox(STR_SAVE_VALUES_TITLE, STR_SAVE_VALUES_QUESTION),
    SystemBox(STR_SAVE_EXIT_TITLE, STR_SAVE_EXIT_QUESTION),
    SystemBox(STR_IGNORE_EXIT_TITLE, STR_IGNORE_EXIT_QUESTION),
    SystemBox(STR_SAVE_RESET_TITLE, STR_SAVE_RESET_QUESTION),
    SystemBox(STR_IGNORE_RESET_TITLE, STR_IGNORE_RESET_QUESTION),
    SystemBox(STR_GENERAL_HELP_TITLE, STR_GENERAL_HELP),
    SystemBox(STR_SAVE_USER_DEFAULTS_TITLE, STR_SAVE_VALUES_QUESTION),
    SystemBox(STR_RESTORE_USER_DEFAULTS_TITLE, STR_RESTORE_USER_DEFAULTS_QUESTION),
    SystemBox(STR_ERROR_TITLE, STR_INVALID_PASSWORD),
    SystemBox(STR_WARNING, STR_CLEAR_OLD_PASSWORD),
    SystemBox(STR_WARNING, STR_WARNING_MESSAGE),
    SystemBox(STR_WARNING, STR_NOT_FOUND),
    SystemBox(STR_ERROR_TITLE, STR_INVALID_INPUT_RANGE),
    SystemBox(STR_WARNING, STR_RESERVED_BOOT_OPTION),
    SystemBox(STR_WARNING, STR_BOOT_OPTION_NAME_RESERVED),
    SystemBox(STR_WARNING, STR_SET_BOOT_OPTION_NAME_AND_PATH),
    SystemBox(STR_WARNING, STR_SET_DRIVER_OPTION_NAME_AND_PATH),
};

namespace {

constexpr UINTN BOX_WIDTH_LIMIT = 55;
constexpr UINTN WIDE_BOX_WIDTH_LIMIT = 75;
constexpr UINTN BUTTON_LABEL_LIMIT = 10;

constexpr UINT8 BoxStyleAttribute(UINT64 style) {
  switch (style) {
    case 0: return 0x5F;
    case 1: return 0x71;
    case 2: return 0x1F;
    case 3: return 0x2F;
    case 4:
    case 5: return 0x4F;
    case 6:
    case 7: return 0x7F;
    default: return 0x1F;
  }
}

void ReleaseMessageBox(MESSAGE_BOX& box) {
  DestroyAndClear(box.Body);
  box.Title.Reset();
  RestoreScreen(std::move(box.Saved));
  box.Legend.Reset();
  box.OptionIds.Reset();
}

// " text " centred on the screen, the text cut to width - 5 cells with "..." when wider than width - 2.
void DrawBoxLegend(MESSAGE_BOX& box, UINT16 row) {
  StringView legend = box.Legend.view();
  PoolString text;
  if (DisplayCells(legend) > box.Width - 2u) {
    text = DuplicateString(legend.substr(0, GetFittingLength(legend, box.Width - 5u)));
    text.Append(u"...");
  } else {
    text = DuplicateString(legend);
  }
  const PoolString line = Format(u" %s ", text.c_str());
  DrawAlignedString(0, ScreenColumns, row, TEXT_ALIGN_CENTER, line.c_str(), box.Attribute());
}

void DrawButton(MESSAGE_BOX& box, EFI_STRING_ID id, UINTN column, UINT16 row, bool highlighted) {
  PoolString label = GetOwnPackageString(id);
  MeasureButtonLabel(label);
  DrawString(column, row, label.c_str(), highlighted ? WHITE_ON_BLACK : box.Attribute());
}

// The step of the progress bar: one cell for every s percent points, with 100 / s the largest count of
// cells that fits and divides 100, 99 or 98.
UINTN ProgressStep(UINTN cells) {
  if (cells >= 100) return 1;
  for (UINTN count = cells; count > 0; --count) {
    if (100 % count == 0 || 99 % count == 0 || 98 % count == 0) return 100 / count;
  }
  return 100;
}

void DrawProgressBar(MESSAGE_BOX& box, UINT16 row) {
  const UINT32 percent = std::min<UINT32>(box.Percent, 100);
  const UINTN first = box.Column + 1u;
  const UINTN last = box.Column + box.Width - 2u;  // inclusive
  const UINT8 attribute = (box.Background & BACKGROUND_MASK) | 0x03;
  UINTN cell = first;
  if (percent >= 100) {
    for (; cell <= last; ++cell) DrawString(cell, row, u"\u2588", attribute);
  } else {
    const UINTN step = ProgressStep(box.Width - 2u);
    for (UINTN point = 0; point < percent && cell <= last; point += step)
      DrawString(cell++, row, u"\u2588", attribute);
  }
  // The percentage, digit by digit, on the separator row.
  CHAR16 digits[5] = {};
  UINTN length = 0;
  if (percent >= 100) digits[length++] = u'0' + percent / 100;
  if (percent >= 10) digits[length++] = static_cast<CHAR16>(u'0' + percent / 10 % 10);
  digits[length++] = static_cast<CHAR16>(u'0' + percent % 10);
  digits[length] = u'%';
  DrawAlignedString(box.Column, box.Column + box.Width, row - 1u, TEXT_ALIGN_CENTER, digits, box.Attribute());
  if (box.Legend) DrawBoxLegend(box, row + 1);
}

}  // namespace

CONTROL_RECORD MessageBoxRecord(const MESSAGE_BOX_DESCRIPTOR* descriptor) {
  CONTROL_RECORD record{};
  record.HiiHandle = OWN_HII_PACKAGE;
  record.Flags = CONTROL_FLAG_VALID;
  record.Opcode = reinterpret_cast<const EFI_IFR_OP_HEADER*>(descriptor);
  return record;
}

EFI_STATUS CreateMessageBox(UI_OBJECT** object) {
  TRY(CreateOfClass<MESSAGE_BOX>(object, &PopupWindowClass, MessageBoxClass));
  return CreateThrough(TextAreaClass, static_cast<MESSAGE_BOX*>(*object)->Body);
}

EFI_STATUS DestroyMessageBox(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<MESSAGE_BOX>(object, freeObject, &PopupWindowClass, ReleaseMessageBox);
}

EFI_STATUS InitializeMessageBox(UI_OBJECT* object, const void* data) {
  TRY(PopupWindowClass.Initialize(object, data));
  auto& box = *static_cast<MESSAGE_BOX*>(object);
  const auto* descriptor = reinterpret_cast<const MESSAGE_BOX_DESCRIPTOR*>(box.Record.Opcode);
  const UINT8 attribute = BoxStyleAttribute(box.Style);
  box.Foreground = attribute & FOREGROUND_MASK;
  box.Background = attribute & 0xF0;
  box.NotifyContainer = nullptr;
  box.FrameFlag = 1;

  if (descriptor->TitleId != 0) {
    box.Title = GetHiiString(box.Record.HiiHandle, descriptor->TitleId);
    if (!box.Title) box.Title = DuplicateString(u"");
  }
  const auto messageId = static_cast<EFI_STRING_ID>(descriptor->MessageId);
  UINTN width =
      std::max(GetTokenDisplayWidth(descriptor->HiiHandle(), messageId), DisplayCells(box.Title)) + 4;
  if (box.Type == 0 && box.Legend && DisplayCells(box.Legend) + 8 > width) {
    width = DisplayCells(box.Legend) + 8;
  }
  width = std::min(width, WidePopupFlag ? WIDE_BOX_WIDTH_LIMIT : BOX_WIDTH_LIMIT);
  box.Width = static_cast<UINT16>(width);
  box.Saved = SaveScreen();

  box.BodyText = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {messageId, 0}, 0};
  CONTROL_RECORD body{};
  body.HiiHandle = descriptor->HiiHandle();
  body.Flags = CONTROL_FLAG_VALID;
  body.ControlType = CONTROL_TYPE_SUBTITLE;
  body.Opcode = &box.BodyText.Header;
  if (!box.Body) return EFI_OUT_OF_RESOURCES;
  TRY(InitializeTextArea(box.Body, &body));
  box.Body->Width = box.Width - 2;
  UINT16 lines = 0;
  MeasureTextAreaHeight(box.Body, nullptr, &lines);
  box.Height = lines + 4;
  box.Body->SetColors(box.Foreground, box.Background);
  box.Body->Foreground = box.Foreground;
  box.Body->SetSize(box.Width - 2, box.Height - 3);
  SetTextAreaAlignment(box.Body, TEXT_ALIGN_CENTER);
  return EFI_SUCCESS;
}

EFI_STATUS SetMessageBoxType(MESSAGE_BOX* box, UINT8 type) {
  box->Type = type;
  if (box->Buttons() != MESSAGE_BOX_NO_BUTTONS) box->Height += 2;
  return EFI_SUCCESS;
}

UINTN MeasureButtonLabel(PoolString& label) {
  if (DisplayCells(label) > BUTTON_LABEL_LIMIT) label.Truncate(GetFittingLength(label, BUTTON_LABEL_LIMIT));
  return DisplayCells(label);
}

void DrawMessageBoxButtons(MESSAGE_BOX* box) {
  if (box->Buttons() == MESSAGE_BOX_NO_BUTTONS) return;
  const UINT16 column = box->Column;
  const UINT16 width = box->Width;
  const UINT16 separatorRow = box->Row + box->Height - 3;
  const UINT16 buttonRow = separatorRow + 1;

  PoolString separator = PoolString::WithRoomFor(width);
  if (separator && width >= 2) {
    std::fill_n(separator.data(), width, BOXDRAW_HORIZONTAL);
    separator.data()[0] = BOXDRAW_VERTICAL_RIGHT;
    separator.data()[width - 1] = BOXDRAW_VERTICAL_LEFT;
    DrawString(column, separatorRow, separator.c_str(), 0);
  }

  switch (box->Buttons()) {
    case MESSAGE_BOX_OK: DrawButton(*box, STR_OK, column + width / 2, buttonRow, true); break;
    case MESSAGE_BOX_OK_CANCEL:
    case MESSAGE_BOX_YES_NO: {
      const bool yesNo = box->Buttons() == MESSAGE_BOX_YES_NO;
      DrawButton(*box, yesNo ? STR_YES : STR_OK, column + width / 3 - 2, buttonRow, box->Selected == 0);
      DrawButton(*box, yesNo ? STR_NO : STR_CANCEL, column + 2 * (width / 3) - 2, buttonRow,
                 box->Selected == 1);
      break;
    }
    case MESSAGE_BOX_OPTIONS: {
      const UINTN count = box->OptionIds.size();
      if (count == 0) break;
      const UINTN slot = width / count;
      for (UINTN option = 0; option < count; ++option) {
        PoolString text = GetOwnPackageString(box->OptionIds[option]);
        text.Truncate(GetFittingLength(text, slot));
        const UINTN left = column + option * slot;
        DrawAlignedString(left, left + slot, buttonRow, TEXT_ALIGN_CENTER, text.c_str(),
                          option == box->Selected ? WHITE_ON_BLACK : box->Attribute());
      }
      break;
    }
    case MESSAGE_BOX_PROGRESS: DrawProgressBar(*box, buttonRow); break;
    default: break;
  }
  MarkRowsDirty(separatorRow, UINT64{box->Row} + box->Height);
}

EFI_STATUS DrawMessageBox(UI_OBJECT* object) {
  auto& box = *static_cast<MESSAGE_BOX*>(object);
  DrawPopupWindow(object);
  DrawMessageBoxButtons(&box);
  if (box.Body) {
    box.Body->SetPosition(box.Column + 1, box.Row + 2);
    // A box cut to the screen cuts its message with it.
    if (box.Body->Height + 3u > box.Height) box.Body->Height = box.Height > 3 ? box.Height - 3 : 0;
    SetTextAreaAlignment(box.Body, box.Type >> MESSAGE_BOX_ALIGNMENT_SHIFT);
    box.Body->Draw();
  }
  if (box.Buttons() == MESSAGE_BOX_NO_BUTTONS && box.Legend) DrawBoxLegend(box, box.Row + box.Height - 1);
  MarkRowsDirty(box.Row, UINT64{box.Row} + box.Height);
  FlushScreen();
  return EFI_SUCCESS;
}

EFI_STATUS HandleMessageBoxInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& box = *static_cast<MESSAGE_BOX*>(object);
  if (reader->Pending.Kind == INPUT_NONE) return EFI_SUCCESS;
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  auto* selection = NotifyDataOf<NOTIFY_SELECTION_DATA>(&box, NOTIFY_SELECTION);
  const bool twoButtons = box.Buttons() == MESSAGE_BOX_OK_CANCEL || box.Buttons() == MESSAGE_BOX_YES_NO;
  switch (MapKeyToAction(&reader->Pending.Key)) {
    case UI_CMD_LEFT:
      if (box.Buttons() == MESSAGE_BOX_OPTIONS && box.Selected > 0) --box.Selected;
      if (twoButtons) box.Selected = 0;
      box.Draw();
      break;
    case UI_CMD_RIGHT:
      if (box.Buttons() == MESSAGE_BOX_OPTIONS && box.Selected + 1u < box.OptionIds.size()) ++box.Selected;
      if (twoButtons) box.Selected = 1;
      box.Draw();
      break;
    case UI_CMD_SELECT:
      if (box.Buttons() != MESSAGE_BOX_NO_BUTTONS) {
        if (selection) selection->Selection = box.Selected;
        box.Report(box.NotifyData);
      }
      break;
    case UI_CMD_ABORT:
      box.Selected = MESSAGE_BOX_SECOND_BUTTON;
      if (selection) selection->Selection = MESSAGE_BOX_SECOND_BUTTON;
      box.Report(box.NotifyData);
      reader->Clear();
      break;
    default: break;
  }
  return EFI_SUCCESS;
}
