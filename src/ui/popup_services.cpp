#include "ui/popup_services.h"

#include "boot/keys.h"
#include "generated/foyer_strings.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "uefi/console.h"
#include "ui/application.h"
#include "ui/controls/text_entry_popup.h"

constinit MESSAGE_BOX* InfoBox = nullptr;

namespace {

// The templates of the four kinds of box. Their strings are set anew before each use, under the ids they
// got the first time.
constinit MESSAGE_BOX_DESCRIPTOR TextBoxTemplate = {0, 0, 0, 0, OWN_PACKAGE_HANDLE, 0};
constinit MESSAGE_BOX_DESCRIPTOR ExtendedBoxTemplate = {0, 0, 0, 0, OWN_PACKAGE_HANDLE, 0};
constinit MESSAGE_BOX_DESCRIPTOR ProgressBoxTemplate = {0, 0, 0, 0, OWN_PACKAGE_HANDLE, 0};
constinit MESSAGE_BOX_DESCRIPTOR InfoBoxTemplate = {0, 0, 0, 0, OWN_PACKAGE_HANDLE, 0};

constexpr UINTN MAX_OPTION_BUTTONS = 4;

// The answer of the loop that runs, MESSAGE_BOX_NOT_SHOWN while it runs.
constinit UINT8 MessageBoxChoice = MESSAGE_BOX_NOT_SHOWN;
constinit UINT8 MessageBoxExChoice = MESSAGE_BOX_NOT_SHOWN;

// The text under the id, or under a new one when there is none yet or the id holds no string any more.
EFI_STRING_ID StoreOwnString(EFI_STRING_ID id, const CHAR16* text) {
  const StringView value = text ? text : u"";
  if (id != 0) {
    const EFI_STRING_ID stored = SetStringInAllLanguages(OWN_HII_PACKAGE, id, value.data());
    if (stored != INVALID_STRING_ID && GetOwnPackageString(stored) == value) return stored;
  }
  return SetStringInAllLanguages(OWN_HII_PACKAGE, 0, value.data());
}

void StoreTexts(MESSAGE_BOX_DESCRIPTOR& box, const CHAR16* title, const CHAR16* message) {
  box.TitleId = title ? StoreOwnString(box.TitleId, title) : 0;
  box.MessageId = StoreOwnString(static_cast<EFI_STRING_ID>(box.MessageId), message);
}

// The reader of a box shown outside setup: while it lives, it is the one the modal loops read.
class TemporaryReader {
 public:
  TemporaryReader() : previous_(ActiveInputReader) {
    if (ActiveInputReader) return;
    status_ = CreateInputReader(&reader_);
    if (!EFI_ERROR(status_)) ActiveInputReader = reader_;
  }
  TemporaryReader(const TemporaryReader&) = delete;
  TemporaryReader& operator=(const TemporaryReader&) = delete;
  ~TemporaryReader() {
    if (!reader_) return;
    DestroyInputReader(reader_, true);
    ActiveInputReader = previous_;
  }
  EFI_STATUS Status() const { return status_; }

 private:
  INPUT_READER* previous_;
  INPUT_READER* reader_ = nullptr;
  EFI_STATUS status_ = EFI_SUCCESS;
};

// A message box that is destroyed, and so puts the screen back, at the end of the scope.
struct ScopedBox {
  MESSAGE_BOX* Box = nullptr;
  ScopedBox() = default;
  ScopedBox(const ScopedBox&) = delete;
  ScopedBox& operator=(const ScopedBox&) = delete;
  ~ScopedBox() { DestroyAndClear(Box); }
  EFI_STATUS Create() { return CreateThrough(MessageBoxClass, Box); }
};

bool KeyIs(const MESSAGE_BOX_HOT_KEY& hotKey, const KEY_CODE_DATA& key) {
  return hotKey.ScanCode == key.ScanCode && hotKey.UnicodeChar == key.UnicodeChar &&
         MatchShiftState(key.ShiftState, hotKey.ShiftPattern);
}

void ReportKey(const KEY_CODE_DATA& key, MESSAGE_BOX_HOT_KEY* pressed) {
  if (pressed) *pressed = {key.ScanCode, key.UnicodeChar, key.ShiftState};
}

}  // namespace

void StoreMessageBoxChoice(void*, UI_OBJECT*, void* data) {
  auto* selection = static_cast<NOTIFY_SELECTION_DATA*>(data);
  if (selection && selection->Kind == NOTIFY_SELECTION) MessageBoxChoice = selection->Selection;
}

void StoreMessageBoxExChoice(void*, UI_OBJECT*, void* data) {
  auto* selection = static_cast<NOTIFY_SELECTION_DATA*>(data);
  if (selection && selection->Kind == NOTIFY_SELECTION) MessageBoxExChoice = selection->Selection;
}

UINT8 RunMessageBoxLoop(MESSAGE_BOX* box) {
  if (!WorkingScreen) return MESSAGE_BOX_NOT_SHOWN;  // nothing to draw on before the screen exists
  TemporaryReader fallback;                          // a box shown where no loop reads keys yet
  INPUT_READER* reader = ActiveInputReader;
  if (!reader) return MESSAGE_BOX_NOT_SHOWN;
  MessageBoxChoice = MESSAGE_BOX_NOT_SHOWN;
  box->SetNotify(nullptr, StoreMessageBoxChoice, &SelectionNotifyData);
  while (MessageBoxChoice == MESSAGE_BOX_NOT_SHOWN) {
    if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
    box->Draw();
    if (EFI_ERROR(reader->Read())) continue;
    if (EFI_ERROR(box->HandleInput(reader))) MessageBoxChoice = MESSAGE_BOX_NOT_SHOWN;
    FlushScreen();
  }
  return MessageBoxChoice;
}

UINT8 RunMessageBox(MESSAGE_BOX_DESCRIPTOR* descriptor, UINT8 type) {
  ScopedBox box;
  if (EFI_ERROR(box.Create())) return MESSAGE_BOX_NOT_SHOWN;
  const CONTROL_RECORD record = MessageBoxRecord(descriptor);
  if (EFI_ERROR(box.Box->Initialize(&record))) return MESSAGE_BOX_NOT_SHOWN;
  box.Box->SetBoxType(type);
  return RunMessageBoxLoop(box.Box);
}

EFI_STATUS RunTextMessageBox(const CHAR16* title, const CHAR16* message, UINT8 type, UINT8* selection) {
  StoreTexts(TextBoxTemplate, title, message);
  TemporaryReader reader;
  TRY(reader.Status());
  const UINT8 result = RunMessageBox(&TextBoxTemplate, type);
  if (selection) *selection = result;
  return EFI_SUCCESS;
}

EFI_STATUS RunMessageBoxEx(const CHAR16* title, const CHAR16* message, const CHAR16* legend, UINT32 flags,
                           UINT8 boxType, const UINT16* optionIds, UINT16 optionCount,
                           const MESSAGE_BOX_HOT_KEY* hotKeys, UINT16 hotKeyCount, UINT8* selection,
                           MESSAGE_BOX_HOT_KEY* pressed) {
  if (!ProgramSystemTable->ConIn) return EFI_NOT_READY;
  const bool options = (boxType & MESSAGE_BOX_BUTTON_MASK) == MESSAGE_BOX_OPTIONS;
  if (!title || !message || ((options || optionCount > 0) && !optionIds) || (hotKeyCount > 0 && !hotKeys)) {
    return EFI_INVALID_PARAMETER;
  }
  if (options && optionCount > MAX_OPTION_BUTTONS) return EFI_UNSUPPORTED;

  StoreTexts(ExtendedBoxTemplate, title, message);
  TemporaryReader temporary;
  TRY(temporary.Status());
  INPUT_READER* reader = ActiveInputReader;

  ScopedBox box;
  TRY(box.Create());
  box.Box->Style = flags & ~MESSAGE_BOX_CLEAR_SCREEN;
  if (legend) {
    box.Box->Legend = DuplicateString(legend);
    if (!box.Box->Legend) return EFI_OUT_OF_RESOURCES;
  }
  if (optionCount > 0) {
    box.Box->OptionIds = PoolArray<UINT16>::CopyOf({optionIds, optionCount});
    if (!box.Box->OptionIds) return EFI_OUT_OF_RESOURCES;
  }
  const CONTROL_RECORD record = MessageBoxRecord(&ExtendedBoxTemplate);
  const EFI_STATUS status = box.Box->Initialize(&record);
  TRY(status);
  box.Box->SetBoxType(boxType);
  MessageBoxExChoice = MESSAGE_BOX_NOT_SHOWN;
  box.Box->SetNotify(nullptr, StoreMessageBoxExChoice, &SelectionNotifyData);
  if (flags & MESSAGE_BOX_CLEAR_SCREEN) ClearTextScreen(GRAY_ON_BLACK);

  const std::span<const MESSAGE_BOX_HOT_KEY> keys(hotKeys, hotKeyCount);
  bool endedByKey = false;
  while (MessageBoxExChoice == MESSAGE_BOX_NOT_SHOWN && !endedByKey) {
    if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
    box.Box->Draw();
    if (EFI_ERROR(reader->Read())) continue;
    const bool isKey = reader->HasKey();
    const KEY_CODE_DATA key = reader->Pending.Key;
    box.Box->HandleInput(reader);
    FlushScreen();
    if (!isKey) continue;
    if (!keys.empty()) {
      for (const MESSAGE_BOX_HOT_KEY& hotKey : keys) {
        if (!KeyIs(hotKey, key)) continue;
        ReportKey(key, pressed);
        endedByKey = true;
        break;
      }
    } else if (box.Box->Buttons() == MESSAGE_BOX_NO_BUTTONS) {
      endedByKey = true;
    }
  }
  if (!endedByKey && selection) *selection = MessageBoxExChoice;
  return status;
}

EFI_STATUS RunProgressBox(UINT8 operation, const CHAR16* title, const CHAR16* message, const CHAR16* legend,
                          UINT64 percent, void** handle, MESSAGE_BOX_HOT_KEY* pressed) {
  switch (operation) {
    case PROGRESS_BOX_CREATE: {
      if (!handle) return EFI_INVALID_PARAMETER;
      ScopedBox box;
      if (EFI_ERROR(box.Create())) return EFI_UNSUPPORTED;
      ProgressBoxTemplate.TitleId = StoreOwnString(STR_PROGRESS_TITLE, title);
      ProgressBoxTemplate.MessageId = StoreOwnString(STR_PROGRESS_MESSAGE, message);
      box.Box->Style = 0;
      const CONTROL_RECORD record = MessageBoxRecord(&ProgressBoxTemplate);
      TRY(box.Box->Initialize(&record));
      if (legend) box.Box->Legend = DuplicateString(legend);
      box.Box->Percent = 0;
      box.Box->SetBoxType(MESSAGE_BOX_PROGRESS);
      box.Box->Draw();
      FlushScreen();
      *handle = std::exchange(box.Box, nullptr);
      return EFI_SUCCESS;
    }
    case PROGRESS_BOX_UPDATE: {
      if (!handle || !*handle) return EFI_UNSUPPORTED;
      auto* box = static_cast<MESSAGE_BOX*>(*handle);
      box->Percent = static_cast<UINT32>(std::min<UINT64>(percent, 100));
      if (message) box->BodyText.Statement.Prompt = AddOwnString(message);
      box->Draw();
      FlushScreen();
      // A key typed meanwhile is reported; the box waits for none.
      ScopedInputReader reader;
      if (EFI_ERROR(reader.Status())) return EFI_SUCCESS;
      const EFI_STATUS status = reader->Read();
      if (!EFI_ERROR(status) && reader->HasKey()) ReportKey(reader->Pending.Key, pressed);
      return status;
    }
    case PROGRESS_BOX_CLOSE:
      if (handle && *handle) {
        auto* box = static_cast<MESSAGE_BOX*>(std::exchange(*handle, nullptr));
        box->Destroy(true);
      }
      return EFI_SUCCESS;
    default: return EFI_SUCCESS;
  }
}

EFI_STATUS OpenInfoBox(const CHAR16* title, const CHAR16* message, UINT64 seconds, EFI_EVENT* event) {
  InfoBoxTemplate.TitleId = title ? AddOwnString(title) : 0;
  InfoBoxTemplate.MessageId = StoreOwnString(static_cast<EFI_STRING_ID>(InfoBoxTemplate.MessageId), message);
  // A second box takes the place of the first, which puts back the screen under it.
  DestroyAndClear(InfoBox);
  TRY(CreateThrough(MessageBoxClass, InfoBox));
  const CONTROL_RECORD record = MessageBoxRecord(&InfoBoxTemplate);
  const EFI_STATUS status = InfoBox->Initialize(&record);
  if (EFI_ERROR(status)) {
    DestroyAndClear(InfoBox);
    return status;
  }
  InfoBox->SetBoxType(MESSAGE_BOX_NO_BUTTONS);
  InfoBox->Draw();
  if (seconds == 0) return EFI_SUCCESS;

  EFI_EVENT timer = nullptr;
  TRY(ProgramBootServices->CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CloseInfoBox, nullptr,
                                       &timer));
  const EFI_STATUS armed = ProgramBootServices->SetTimer(timer, TimerRelative, Seconds(seconds));
  if (EFI_ERROR(armed)) {
    ProgramBootServices->CloseEvent(timer);
    timer = nullptr;
  }
  if (event) *event = timer;
  return armed;
}

void CloseInfoBox(EFI_EVENT event, void*) {
  DestroyAndClear(InfoBox);
  ProgramBootServices->CloseEvent(event);
}

// The text-input box

namespace {

// The box being shown, whose fields DrawTextInputField draws.
struct TEXT_INPUT_BOX {
  POPUP_WINDOW* Window = nullptr;
  UINT16 FieldColumn = 0;  // from the box's left column
};
constinit TEXT_INPUT_BOX ShownInputBox = {};

constexpr EFI_IFR_STRING StringField(EFI_STRING_ID label, UINT8 maxLength) {
  return {{EFI_IFR_STRING_OP, sizeof(EFI_IFR_STRING)}, {{label, 0}, 0, 0, 0, 0}, 0, maxLength, 0};
}

bool PassesFilter(const TEXT_INPUT_ITEM& item, UINT16 field, CHAR16 character, TEXT_ENTRY_POPUP& popup,
                  TEXT_INPUT_FILTER filter) {
  const bool digit = character >= u'0' && character <= u'9';
  const bool letter = (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z');
  switch (item.Filter) {
    case TEXT_INPUT_DIGITS: return digit;
    case TEXT_INPUT_LETTERS: return letter;
    case TEXT_INPUT_LETTERS_OR_DIGITS: return digit || letter;
    case TEXT_INPUT_CALLER_FILTER: return filter && filter(field, character, popup.Text.data());
    default: return true;
  }
}

void PlaceInputCursor(TEXT_ENTRY_POPUP& field) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConOut();
  if (!out) return;
  out->SetCursorPosition(out, field.Column + field.Length() + 1, field.Row);
  out->EnableCursor(out, field.Length() < field.MaxLength);
}

// The fields of a box, destroyed last to first so that the screen under the box comes back.
struct FIELD_LIST {
  PoolArray<TEXT_ENTRY_POPUP*> Fields;
  PoolArray<EFI_IFR_STRING> Opcodes;
  FIELD_LIST() = default;
  FIELD_LIST(const FIELD_LIST&) = delete;
  FIELD_LIST& operator=(const FIELD_LIST&) = delete;
  ~FIELD_LIST() {
    for (UINTN index = Fields.size(); index-- > 0;) DestroyAndClear(Fields[index]);
  }
};

}  // namespace

EFI_STATUS DrawTextInputField(UI_OBJECT* object) {
  auto& field = *static_cast<TEXT_ENTRY_POPUP*>(object);
  POPUP_WINDOW* window = ShownInputBox.Window;
  if (!window) return EFI_NOT_READY;
  const UINT8 fieldForeground = field.Foreground & FOREGROUND_MASK;
  const UINT8 labelAttribute = (window->Background & 0xF0) | (field.Editing ? EFI_WHITE : fieldForeground);
  const UINTN column = field.Column;
  if (field.Title) {
    const UINTN width = DisplayCells(field.Title);
    const UINTN end = column >= 2 ? column - 2 : 0;
    DrawString(end >= width ? end - width : 0, field.Row, field.Title.c_str(), labelAttribute);
  }
  DrawString(column, field.Row, u"[", labelAttribute);
  DrawString(column + 1 + field.MaxLength, field.Row, u"]", labelAttribute);
  if (field.Editing) {
    const PoolString blank = MakeBlankLine(field.MaxLength);
    DrawString(column + 1, field.Row, blank.c_str(), fieldForeground);
  }
  PoolString shown;
  if (field.Masked) {
    shown = PoolString::WithRoomFor(field.Length());
    if (shown) std::fill_n(shown.data(), field.Length(), field.MaskChar);
  } else {
    UINT16 lines = 0;
    shown = WrapString(field.Text, field.Width > 1 ? field.Width - 1 : 1, &lines);
  }
  if (shown) {
    StringView text = shown.view();
    const PoolString line = DuplicateString(TakeUntil(text, u'\n'));
    DrawString(column + 1, field.Row, line.c_str(), field.Editing ? WHITE_ON_BLACK : field.Attribute());
  }
  if (field.Masked) WipeAndFreeString(shown);
  MarkRowsDirty(0, 24);
  return EFI_SUCCESS;
}

UINT8 RunTextInputLoop(POPUP_WINDOW* window, std::span<TEXT_ENTRY_POPUP*> fields, TEXT_INPUT_ITEM* items,
                       TEXT_INPUT_FILTER filter) {
  ScopedInputReader reader;
  if (EFI_ERROR(reader.Status()) || fields.empty()) return 0;
  DrawPopupWindow(window);
  for (UINTN index = 0; index < fields.size(); ++index) {
    fields[index]->SetPosition(static_cast<UINT16>(window->Column + ShownInputBox.FieldColumn),
                               static_cast<UINT16>(window->Row + index + 1));
    fields[index]->Height = 1;
  }

  const auto redraw = [&] {
    DrawPopupWindow(window);
    for (TEXT_ENTRY_POPUP* field : fields) field->Draw();
    MarkRowsDirty(window->Row >= 2 ? window->Row - 2u : 0, UINT64{window->Row} + window->Height);
    FlushScreen();
  };

  UINTN current = 0;
  std::optional<UINT8> result;
  redraw();
  while (!result) {
    if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
    if (EFI_ERROR(reader->Read()) || !reader->HasKey()) {
      redraw();
      continue;
    }
    const KEY_CODE_DATA key = reader->Pending.Key;
    const UINT32 command = MapKeyToAction(&key);
    switch (command) {
      case UI_CMD_UP:
        if (current > 0) --current;
        break;
      case UI_CMD_DOWN:
      case UI_CMD_NEXT_FIELD:
        if (current + 1 < fields.size()) ++current;
        break;
      case UI_CMD_HOME: current = 0; break;
      case UI_CMD_END: current = fields.size() - 1; break;
      case UI_CMD_ABORT: result = 1; break;
      default: break;
    }
    for (UINTN index = 0; index < fields.size(); ++index) fields[index]->Editing = index == current;
    TEXT_ENTRY_POPUP& field = *fields[current];
    const bool control = key.UnicodeChar == 0 || command == UI_CMD_BACKSPACE || command == UI_CMD_ABORT ||
                         command == UI_CMD_NEXT_FIELD;
    if (control ||
        PassesFilter(items[current], static_cast<UINT16>(current), key.UnicodeChar, field, filter)) {
      field.HandleInput(reader.get());
      PlaceInputCursor(field);
    }
    if (command == UI_CMD_SELECT) {
      if (current + 1 < fields.size()) {
        ++current;
      } else {
        result = 0;
      }
    }
    redraw();
  }
  return *result;
}

EFI_STATUS RunTextInputBox(EFI_HII_HANDLE handle, EFI_STRING_ID titleId, TEXT_INPUT_ITEM* items, UINT16 count,
                           TEXT_INPUT_FILTER filter) {
  if (!handle) return EFI_UNSUPPORTED;
  if (count > 0 && !items) return EFI_INVALID_PARAMETER;
  POPUP_WINDOW* window = nullptr;
  TRY(CreateThrough(PopupWindowClass, window));
  const ScopeExit destroyWindow([&] {
    DestroyAndClear(window);
    if (SetupApplication) SetupApplication->Redraw = 1;
  });
  ScopedApplicationTpl waitingForKeys;

  EFI_IFR_SUBTITLE titleOpcode = {{EFI_IFR_SUBTITLE_OP, sizeof(EFI_IFR_SUBTITLE)}, {titleId, 0}, 0};
  CONTROL_RECORD record{};
  record.HiiHandle = handle;
  record.Flags = CONTROL_FLAG_VALID;
  record.ControlType = CONTROL_TYPE_STRING;
  record.Opcode = &titleOpcode.Header;
  TRY(window->Initialize(&record));
  const COLOR_SCHEME scheme = ReadColorScheme();
  window->Foreground = scheme[13];
  window->Background = scheme[14];
  window->FrameFlag = 1;
  if (titleId != INVALID_STRING_ID) {
    window->Title = GetHiiString(handle, titleId);
    if (!window->Title) return EFI_UNSUPPORTED;
  }
  window->ListMode = 1;

  FIELD_LIST list;
  TRY(list.Fields.Reserve(count));
  TRY(list.Opcodes.Reserve(count));
  UINTN widestLabel = 0;
  UINTN longest = 0;
  for (UINT16 index = 0; index < count; ++index) {
    const TEXT_INPUT_ITEM& item = items[index];
    if (!item.Text || item.MaxLength == 0) return EFI_INVALID_PARAMETER;
    list.Opcodes.Append(StringField(item.LabelId, item.MaxLength));
    TEXT_ENTRY_POPUP* field = nullptr;
    TRY(CreateThrough(TextEntryPopupClass, field));
    list.Fields.Append(field);
    CONTROL_RECORD fieldRecord = record;
    fieldRecord.Opcode = &list.Opcodes.back().Header;
    SetTextEntryPopupText(field, item.Text);
    SetTextEntryPopupMasked(field, item.Masked);
    TRY(field->Initialize(&fieldRecord));
    field->FrameFlag = 0;
    field->ListMode = 0;
    field->SetNotify(nullptr, DoNothing, nullptr);
    widestLabel = std::max(widestLabel, DisplayCells(field->Title));
    longest = std::max<UINTN>(longest, item.MaxLength);
  }

  UINTN width = widestLabel + longest + 12;
  UINTN fieldColumn = widestLabel + 6;
  const UINTN titleWidth = DisplayCells(window->Title);
  if (titleWidth + 8 > width) {
    width = titleWidth + 8;
    fieldColumn = (width - longest - widestLabel - 2) / 2 + widestLabel;
  }
  const UINTN height = UINTN{count} + 2;
  if (width >= 99 || height >= 30) return EFI_UNSUPPORTED;
  window->SetSize(static_cast<UINT16>(width), static_cast<UINT16>(height));

  ShownInputBox = {window, static_cast<UINT16>(fieldColumn)};
  const auto classDraw = TextEntryPopupClass.Draw;
  TextEntryPopupClass.Draw = DrawTextInputField;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = ConOut();
  const bool cursorWasVisible = out && out->Mode && out->Mode->CursorVisible;
  if (out) {
    out->EnableCursor(out, true);
    out->SetAttribute(out, window->Attribute());
  }
  const UINT8 result = RunTextInputLoop(window, {list.Fields.data(), list.Fields.size()}, items, filter);
  if (out) out->EnableCursor(out, cursorWasVisible);
  TextEntryPopupClass.Draw = classDraw;
  ShownInputBox = {};

  if (result != 0) return EFI_ABORTED;
  for (UINT16 index = 0; index < count; ++index) {
    CopyString({items[index].Text, items[index].MaxLength + 1u}, list.Fields[index]->Text.view());
  }
  return EFI_SUCCESS;
}

// The POST menu

namespace {

struct POST_MENU_STATE {
  std::optional<UINT16> Chosen;
  bool Aborted = false;
};

void RecordPostMenuChoice(void* container, UI_OBJECT*, void* data) {
  auto& state = *static_cast<POST_MENU_STATE*>(container);
  if (data) {
    state.Chosen = *static_cast<UINT16*>(data);
  } else {
    state.Aborted = true;
  }
}

}  // namespace

EFI_STATUS RunPostMenuList(EFI_HII_HANDLE package, UINT16 titleToken, UINT16 legendToken,
                           POPUP_LIST_ITEM* items, UINT16 count, UINT16* selection) {
  if (!items || !selection || count == 0) return EFI_INVALID_PARAMETER;
  const std::span<POPUP_LIST_ITEM> all(items, count);
  UINT16 hidden = 0;
  bool hasHiddenHotKeys = false;
  for (const POPUP_LIST_ITEM& item : all) {
    if (item.State == POPUP_ITEM_HIDDEN_HOT_KEY || item.State == POPUP_ITEM_HIDDEN) ++hidden;
    if (item.State == POPUP_ITEM_HIDDEN && item.HasHotKey()) hasHiddenHotKeys = true;
  }

  TemporaryReader temporary;
  TRY(temporary.Status());
  INPUT_READER* reader = ActiveInputReader;
  POPUP_LIST* list = nullptr;
  TRY(CreateThrough(PopupListClass, list));
  const ScopeExit destroyList([&] { DestroyAndClear(list); });

  CONTROL_RECORD record{};
  record.HiiHandle = package;
  record.Flags = CONTROL_FLAG_VALID;
  const POPUP_LIST_PARAMS params = {titleToken, count, items, legendToken, &record, hidden};
  TRY(list->LoadItems(&params));
  list->Selected = *selection < list->ShownCount() ? *selection : 0;
  POST_MENU_STATE state;
  list->SetNotify(&state, RecordPostMenuChoice, nullptr);

  while (true) {
    if (reader->Pending.Kind != INPUT_NONE) reader->Clear();
    list->Draw();
    FlushScreen();
    if (EFI_ERROR(reader->Read()) || !reader->HasKey()) continue;
    // The hot key of a hidden item that the list does not show ends the menu.
    const KEY_CODE_DATA key = reader->Pending.Key;
    for (const POPUP_LIST_ITEM& item : all) {
      if (item.State == POPUP_ITEM_HIDDEN && item.HasHotKey() && item.ScanCode == key.ScanCode &&
          item.UnicodeChar == key.UnicodeChar && MatchShiftState(key.ShiftState, item.ShiftPattern)) {
        *selection = list->Selected;
        return EFI_ABORTED;
      }
    }
    list->HandleInput(reader);
    if (state.Aborted) {
      state.Aborted = false;
      if (hasHiddenHotKeys) continue;
      *selection = list->Selected;
      return EFI_ABORTED;
    }
    if (!state.Chosen) continue;
    UINT16 chosen = *std::exchange(state.Chosen, std::nullopt);
    *selection = chosen;
    POPUP_LIST_ITEM& item = all[chosen < count ? chosen : 0];
    if (!item.Handler) return EFI_SUCCESS;
    if (!EFI_ERROR(item.Handler(item.Context, list, &chosen))) return EFI_SUCCESS;
  }
}
