#include "ui/controls/text_entry_popup.h"

#include "boot/keys.h"
#include "screen/draw.h"
#include "support/hii_string.h"
#include "ui/page.h"

constinit TEXT_ENTRY_POPUP_METHODS TextEntryPopupClass = {
    ControlClassMethods({.Create = CreateTextEntryPopup,
                         .Destroy = DestroyTextEntryPopup,
                         .Initialize = InitializeTextEntryPopup,
                         .Draw = DrawTextEntryPopup,
                         .HandleInput = HandleTextEntryPopupInput,
                         .SetFocus = SetFocusFlag,
                         .SetPosition = CallPopupWindowSetPosition,
                         .SetSize = SetTextEntryPopupSize,
                         .MeasureHeight = ReturnUnsupported}),
    SetTextEntryPopupMasked,
    SetTextEntryPopupText,
};

namespace {

constexpr CHAR16 MASK_CHARACTER = u'*';

void ReleaseTextEntryPopup(TEXT_ENTRY_POPUP& popup) {
  popup.Title.Reset();
  RestoreScreen(std::move(popup.Saved));
  // A password must not stay in memory: neither the typed text nor the copy from before.
  if (popup.Masked) {
    WipeAndFreeString(popup.Text);
    WipeAndFreeString(popup.Backup);
  }
  popup.Text.Reset();
  popup.Backup.Reset();
  popup.BlankLine.Reset();
}

// The text cut to the room of a buffer of maxLength characters.
PoolString CopyCut(StringView text, UINTN maxLength) {
  PoolString copy = PoolString::WithRoomFor(maxLength);
  if (copy) CopyString({copy.data(), maxLength + 1}, text.substr(0, maxLength));
  return copy;
}

void BeginEditing(TEXT_ENTRY_POPUP& popup) {
  if (popup.Editing) return;
  if (popup.Backup) CopyString({popup.Backup.data(), popup.Backup.room() + 1}, popup.Text.view());
  popup.Editing = 1;
}

void ReportText(TEXT_ENTRY_POPUP& popup, bool withValue) {
  if (!popup.Notify || !popup.NotifyData) return;
  if (auto* value = NotifyDataOf<NOTIFY_VALUE_DATA>(&popup, NOTIFY_VALUE)) {
    value->VariableIndex = popup.Record.VariableIndex;
    value->Offset = GetIfrVarOffset(popup.Record.Opcode);
    value->Width = GetIfrStorageWidth(popup.Record.Opcode);
    value->Value = popup.Text.c_str();
  }
  popup.Notify(popup.NotifyContainer, &popup, withValue ? popup.NotifyData : nullptr);
}

}  // namespace

EFI_STATUS CreateTextEntryPopup(UI_OBJECT** object) {
  return CreateOfClass<TEXT_ENTRY_POPUP>(object, &PopupWindowClass, TextEntryPopupClass);
}

EFI_STATUS DestroyTextEntryPopup(UI_OBJECT* object, BOOLEAN freeObject) {
  return DestroyOfClass<TEXT_ENTRY_POPUP>(object, freeObject, &PopupWindowClass, ReleaseTextEntryPopup);
}

EFI_STATUS SetTextEntryPopupMasked(TEXT_ENTRY_POPUP* popup, UINT8 masked) {
  popup->Masked = masked;
  if (masked == 1) popup->MaskChar = MASK_CHARACTER;
  return EFI_SUCCESS;
}

EFI_STATUS SetTextEntryPopupText(TEXT_ENTRY_POPUP* popup, const CHAR16* text) {
  const StringView given = text ? StringView(text) : StringView();
  if (popup->Text) {
    CopyString({popup->Text.data(), popup->Text.room() + 1}, given.substr(0, popup->Text.room()));
  } else {
    popup->Text = DuplicateString(given);
  }
  return popup->Text ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS SetTextEntryPopupSize(UI_CONTROL* control, UINT16 width, UINT16 height) {
  auto& popup = *static_cast<TEXT_ENTRY_POPUP*>(control);
  PopupWindowClass.SetSize(control, width, height);
  popup.BlankLine = MakeBlankLine(width > 2 ? width - 2 : 0);
  return popup.BlankLine ? EFI_SUCCESS : EFI_OUT_OF_RESOURCES;
}

EFI_STATUS InitializeTextEntryPopup(UI_OBJECT* object, const void* record) {
  const EFI_STATUS status = PopupWindowClass.Initialize(object, record);
  auto& popup = *static_cast<TEXT_ENTRY_POPUP*>(object);
  const COLOR_SCHEME scheme = ReadColorScheme();
  popup.Foreground = scheme[13];
  popup.Background = scheme[14];
  popup.NotifyContainer = nullptr;
  popup.FrameFlag = 1;

  const EFI_STRING_ID prompt = GetIfrPrompt(popup.Record.Opcode);
  popup.Title.Reset();
  if (prompt != INVALID_STRING_ID) popup.Title = GetHiiString(popup.Record.HiiHandle, prompt);

  const UINT64 maximum = GetIfrMaximum(popup.Record.Opcode);
  UINTN width = std::max<UINTN>(DisplayCells(popup.Title), maximum) + 4;
  width = std::min<UINTN>(width, ScreenColumns - 10);
  popup.MaxLength = static_cast<UINT16>(std::min<UINT64>(maximum, 0xFFFF));
  PoolString text = CopyCut(popup.Text.view(), popup.MaxLength);
  if (popup.Masked && popup.Text) WipeAndFreeString(popup.Text);
  popup.Text = std::move(text);

  popup.Saved = SaveScreen();
  popup.Backup = PoolString::WithRoomFor(popup.MaxLength);
  popup.Height = static_cast<UINT16>(popup.Height + popup.MaxLength / width + 3);
  popup.SetSize(static_cast<UINT16>(width), popup.Height);
  return status;
}

EFI_STATUS DrawTextEntryPopup(UI_OBJECT* object) {
  auto& popup = *static_cast<TEXT_ENTRY_POPUP*>(object);
  TRY(PopupWindowClass.Draw(object));
  for (UINT16 row = 1; row + 3 <= popup.Height && popup.BlankLine; ++row) {
    DrawString(popup.Column + 1u, popup.Row + row, popup.BlankLine.c_str(), popup.Attribute());
  }

  PoolString shown;
  UINT16 lines = 1;
  if (popup.Masked) {
    shown = PoolString::WithRoomFor(popup.Length());
    if (shown) std::fill_n(shown.data(), popup.Length(), popup.MaskChar);
  } else {
    shown = WrapString(popup.Text, popup.Width > 2 ? popup.Width - 2 : 1, &lines);
  }
  if (!shown) return EFI_NOT_FOUND;
  StringView rest = shown.view();
  UINT16 drawn = 0;
  while (!rest.empty() && popup.Row + 1u + drawn < UINT32{popup.Row} + popup.Height) {
    StringView line = rest.substr(0, rest.find_first_of(u"\r\n"));
    rest.remove_prefix(line.size());
    if (rest.starts_with(u"\r\n")) {
      rest.remove_prefix(2);
    } else if (!rest.empty()) {
      rest.remove_prefix(1);
    }
    const PoolString text = DuplicateString(line);
    DrawString(popup.Column + 1u, popup.Row + 1u + drawn, text.c_str(), popup.Attribute());
    ++drawn;
  }
  if (popup.Masked) WipeAndFreeString(shown);
  popup.ShownLines = std::min(drawn, lines);
  MarkRowsDirty(popup.Row, UINT64{popup.Row} + popup.Height);
  return EFI_SUCCESS;
}

EFI_STATUS HandleTextEntryPopupInput(UI_OBJECT* object, INPUT_READER* reader) {
  auto& popup = *static_cast<TEXT_ENTRY_POPUP*>(object);
  if (!reader->HasKey()) return EFI_UNSUPPORTED;
  const KEY_CODE_DATA key = reader->Pending.Key;
  switch (MapKeyToAction(&key)) {
    case UI_CMD_LEFT:
    case UI_CMD_RIGHT:
    case UI_CMD_UP:
    case UI_CMD_DOWN:
    case UI_CMD_NEXT_FIELD: break;
    case UI_CMD_SELECT:
      ReportText(popup, true);
      popup.Editing = 0;
      break;
    case UI_CMD_BACKSPACE:
      if (popup.Length() == 0) break;
      BeginEditing(popup);
      popup.Text.Truncate(popup.Length() - 1);
      break;
    case UI_CMD_ABORT:
      if (popup.Editing && popup.Backup && popup.Text) {
        CopyString({popup.Text.data(), popup.Text.room() + 1}, popup.Backup.view());
      }
      ReportText(popup, false);
      popup.Editing = 0;
      break;
    default: {
      const CHAR16 character = key.UnicodeChar;
      if (character == 0) {
        if (!IsLockKey(key) && key.ScanCode != 0) InvokeKeyNotHandledHook();
        break;
      }
      if (character == CHAR_CARRIAGE_RETURN) break;
      const bool printable = character >= 0x20 && character <= 0x7E;
      if ((popup.Masked && !printable) || !popup.Text || popup.Length() >= popup.MaxLength) {
        InvokeKeyNotHandledHook();
        break;
      }
      BeginEditing(popup);
      const UINTN length = popup.Length();
      popup.Text.data()[length] = character;
      popup.Text.data()[length + 1] = 0;
      break;
    }
  }
  popup.Draw();
  return EFI_SUCCESS;
}
