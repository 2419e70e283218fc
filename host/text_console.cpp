// The text console: an output that keeps a grid of cells for tests to read, an input that tests type
// into, and console control. The firmware's consoles are on the system table from power-on.
#include <algorithm>
#include <deque>
#include <list>

#include "host/firmware.h"
#include "host/internal.h"
#include "uefi/console.h"

namespace host {
namespace {

struct TextMode {
  UINTN Columns;
  UINTN Rows;
};

// Mode 1 (80 x 50) is the one that UEFI lets a console lack.
constexpr TextMode MODES[] = {{80, 25}, {0, 0}, {100, 31}};
constexpr UINT8 DEFAULT_ATTRIBUTE = 0x07;

struct Cell {
  CHAR16 Character = u' ';
  UINT8 Attribute = DEFAULT_ATTRIBUTE;
  bool Continuation = false;  // the right half of a wide character
};

struct KeyNotify {
  EFI_KEY_DATA Key;
  EFI_KEY_NOTIFY_FUNCTION Notify;
};

SIMPLE_TEXT_OUTPUT_MODE outputMode;
EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL output;
EFI_SIMPLE_TEXT_INPUT_PROTOCOL input;
EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL inputEx;
EFI_CONSOLE_CONTROL_PROTOCOL consoleControl;
EFI_HANDLE outputHandle = nullptr;
EFI_HANDLE inputHandle = nullptr;
EFI_HANDLE controlHandle = nullptr;

std::vector<Cell> cells;
std::u16string transcript;
std::deque<EFI_KEY_DATA> keys;
std::list<KeyNotify> keyNotifies;
UINT8 toggleState = EFI_TOGGLE_STATE_VALID;
EFI_CONSOLE_CONTROL_SCREEN_MODE screenMode = EfiConsoleControlScreenText;
bool inputLocked = false;
std::u16string lockPassword;

const TextMode& Mode() { return MODES[outputMode.Mode]; }

Cell& At(UINTN column, UINTN row) { return cells[row * Mode().Columns + column]; }

void Clear() {
  cells.assign(Mode().Columns * Mode().Rows, Cell{u' ', static_cast<UINT8>(outputMode.Attribute), false});
  outputMode.CursorColumn = outputMode.CursorRow = 0;
}

void ScrollUp() {
  const UINTN columns = Mode().Columns;
  std::move(cells.begin() + columns, cells.end(), cells.begin());
  std::fill(cells.end() - columns, cells.end(), Cell{u' ', static_cast<UINT8>(outputMode.Attribute), false});
}

void NewLine() {
  if (static_cast<UINTN>(outputMode.CursorRow) + 1 < Mode().Rows) {
    ++outputMode.CursorRow;
  } else {
    ScrollUp();
  }
}

// The glyph's width in cells; 0 when the font has no glyph for it.
UINTN CellsOf(CHAR16 c) { return GlyphWidth(c) / 8; }

void Put(CHAR16 c, bool wide) {
  const UINTN width = wide ? 2 : 1;
  if (static_cast<UINTN>(outputMode.CursorColumn) + width > Mode().Columns) {
    outputMode.CursorColumn = 0;
    NewLine();
  }
  const UINT8 attribute = static_cast<UINT8>(outputMode.Attribute);
  At(outputMode.CursorColumn, outputMode.CursorRow) = {c, attribute, false};
  if (wide) At(outputMode.CursorColumn + 1, outputMode.CursorRow) = {u' ', attribute, true};
  outputMode.CursorColumn += static_cast<INT32>(width);
  if (static_cast<UINTN>(outputMode.CursorColumn) >= Mode().Columns) {
    outputMode.CursorColumn = 0;
    NewLine();
  }
}

EFI_STATUS OutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
  if (!text) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = EFI_SUCCESS;
  bool wideMode = false;
  for (; *text; ++text) {
    const CHAR16 c = *text;
    transcript += c;
    switch (c) {
      case CHAR_CARRIAGE_RETURN: outputMode.CursorColumn = 0; break;
      case CHAR_LINEFEED: NewLine(); break;
      case CHAR_BACKSPACE:
        if (outputMode.CursorColumn > 0) --outputMode.CursorColumn;
        break;
      case NARROW_CHAR: wideMode = false; break;
      case WIDE_CHAR: wideMode = true; break;
      default: {
        const UINTN width = CellsOf(c);
        if (width == 0) {
          status = EFI_WARN_UNKNOWN_GLYPH;
          Put(u' ', false);
        } else {
          Put(c, wideMode || width == 2);
        }
      }
    }
  }
  return status;
}

EFI_STATUS TestString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* text) {
  if (!text) return EFI_INVALID_PARAMETER;
  for (; *text; ++text) {
    const CHAR16 c = *text;
    if (c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED || c == CHAR_BACKSPACE || c == NARROW_CHAR ||
        c == WIDE_CHAR) {
      continue;
    }
    if (CellsOf(c) == 0) return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS QueryMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode, UINTN* columns, UINTN* rows) {
  if (!columns || !rows) return EFI_INVALID_PARAMETER;
  if (mode >= std::size(MODES) || MODES[mode].Columns == 0) return EFI_UNSUPPORTED;
  *columns = MODES[mode].Columns;
  *rows = MODES[mode].Rows;
  return EFI_SUCCESS;
}

EFI_STATUS SetMode(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN mode) {
  if (mode >= std::size(MODES) || MODES[mode].Columns == 0) return EFI_UNSUPPORTED;
  outputMode.Mode = static_cast<INT32>(mode);
  Clear();
  return EFI_SUCCESS;
}

EFI_STATUS SetAttribute(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN attribute) {
  if (attribute > 0x7F) return EFI_UNSUPPORTED;
  outputMode.Attribute = static_cast<INT32>(attribute);
  return EFI_SUCCESS;
}

EFI_STATUS ClearScreen(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*) {
  Clear();
  return EFI_SUCCESS;
}

EFI_STATUS SetCursorPosition(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, UINTN column, UINTN row) {
  if (column >= Mode().Columns || row >= Mode().Rows) return EFI_UNSUPPORTED;
  outputMode.CursorColumn = static_cast<INT32>(column);
  outputMode.CursorRow = static_cast<INT32>(row);
  return EFI_SUCCESS;
}

EFI_STATUS EnableCursor(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, BOOLEAN visible) {
  outputMode.CursorVisible = visible != 0;
  return EFI_SUCCESS;
}

// As the firmware's graphics console does: the default colours, and mode 0.
EFI_STATUS ResetOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN) {
  outputMode.Attribute = DEFAULT_ATTRIBUTE;
  return SetMode(self, 0);
}

// Input

bool TakeKey(EFI_KEY_DATA& key) {
  if (keys.empty() || inputLocked) {
    detail::RunIdleStep();
    if (keys.empty() || inputLocked) return false;
  }
  key = keys.front();
  keys.pop_front();
  detail::NoteActivity();
  return true;
}

void WaitForKeyNotify(EFI_EVENT event, void*) {
  if (!keys.empty() && !inputLocked) BootServices()->SignalEvent(event);
}

EFI_STATUS ResetInput(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, BOOLEAN) {
  keys.clear();
  return EFI_SUCCESS;
}

EFI_STATUS ReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  EFI_KEY_DATA data;
  if (!TakeKey(data)) return EFI_NOT_READY;
  *key = data.Key;
  return EFI_SUCCESS;
}

EFI_STATUS ResetInputEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, BOOLEAN) {
  keys.clear();
  return EFI_SUCCESS;
}

EFI_STATUS ReadKeyStrokeEx(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, EFI_KEY_DATA* key) {
  if (!key) return EFI_INVALID_PARAMETER;
  return TakeKey(*key) ? EFI_SUCCESS : EFI_NOT_READY;
}

EFI_STATUS SetState(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, const UINT8* toggle) {
  if (!toggle) return EFI_INVALID_PARAMETER;
  if (!(*toggle & EFI_TOGGLE_STATE_VALID)) return EFI_UNSUPPORTED;
  toggleState = *toggle;
  return EFI_SUCCESS;
}

EFI_STATUS RegisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, const EFI_KEY_DATA* key,
                             EFI_KEY_NOTIFY_FUNCTION notify, void** handle) {
  if (!key || !notify || !handle) return EFI_INVALID_PARAMETER;
  *handle = &keyNotifies.emplace_back(KeyNotify{*key, notify});
  return EFI_SUCCESS;
}

EFI_STATUS UnregisterKeyNotify(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL*, void* handle) {
  const auto removed = std::erase_if(keyNotifies, [handle](const KeyNotify& n) { return &n == handle; });
  return removed != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

bool NotifyMatches(const EFI_KEY_DATA& registered, const EFI_KEY_DATA& typed) {
  if (registered.Key.ScanCode != typed.Key.ScanCode || registered.Key.UnicodeChar != typed.Key.UnicodeChar) {
    return false;
  }
  const UINT32 shift = registered.KeyState.KeyShiftState;
  if ((shift & EFI_SHIFT_STATE_VALID) && shift != typed.KeyState.KeyShiftState) return false;
  const UINT8 toggle = registered.KeyState.KeyToggleState;
  return !(toggle & EFI_TOGGLE_STATE_VALID) || toggle == typed.KeyState.KeyToggleState;
}

// Console control

EFI_STATUS GetScreenMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE* mode,
                         BOOLEAN* graphicsExists, BOOLEAN* stdInLocked) {
  if (!mode) return EFI_INVALID_PARAMETER;
  *mode = screenMode;
  if (graphicsExists) *graphicsExists = 1;
  if (stdInLocked) *stdInLocked = inputLocked;
  return EFI_SUCCESS;
}

EFI_STATUS SetScreenMode(EFI_CONSOLE_CONTROL_PROTOCOL*, EFI_CONSOLE_CONTROL_SCREEN_MODE mode) {
  if (mode >= EfiConsoleControlScreenMaxValue) return EFI_INVALID_PARAMETER;
  screenMode = mode;
  return EFI_SUCCESS;
}

// The first call locks the input with the password; a call with the same password unlocks it.
EFI_STATUS LockStdIn(EFI_CONSOLE_CONTROL_PROTOCOL*, const CHAR16* password) {
  if (!password) return EFI_INVALID_PARAMETER;
  if (!inputLocked) {
    inputLocked = true;
    lockPassword = password;
    return EFI_SUCCESS;
  }
  if (lockPassword != password) return EFI_ACCESS_DENIED;
  inputLocked = false;
  return EFI_SUCCESS;
}

void PublishConsoles(bool present) {
  EFI_SYSTEM_TABLE* system = SystemTable();
  system->ConsoleInHandle = present ? inputHandle : nullptr;
  system->ConIn = present ? &input : nullptr;
  system->ConsoleOutHandle = system->StandardErrorHandle = present ? outputHandle : nullptr;
  system->ConOut = system->StdErr = present ? &output : nullptr;
  system->Hdr.CRC32 = 0;
  BootServices()->CalculateCrc32(system, sizeof(*system), &system->Hdr.CRC32);
}

}  // namespace

void InstallConsoles() {
  // The output shares its handle, and its device path, with the graphics output.
  outputHandle = detail::InstallGraphicsOutput();
  detail::InstallInterface(&outputHandle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::Guid, &output);
  detail::InstallInterface(&inputHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL::Guid, &input);
  detail::InstallInterface(&inputHandle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL::Guid, &inputEx);
  detail::InstallInterface(&controlHandle, EFI_CONSOLE_CONTROL_PROTOCOL::Guid, &consoleControl);
  PublishConsoles(true);
}

void RemoveConsoles() {
  PublishConsoles(false);
  if (controlHandle)
    detail::UninstallInterface(controlHandle, EFI_CONSOLE_CONTROL_PROTOCOL::Guid, &consoleControl);
  if (inputHandle) {
    detail::UninstallInterface(inputHandle, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL::Guid, &inputEx);
    detail::UninstallInterface(inputHandle, EFI_SIMPLE_TEXT_INPUT_PROTOCOL::Guid, &input);
  }
  if (outputHandle) {
    detail::UninstallInterface(outputHandle, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::Guid, &output);
    detail::RemoveGraphicsOutput();
  }
  outputHandle = inputHandle = controlHandle = nullptr;
}

void TypeKey(EFI_KEY_DATA key) {
  key.KeyState.KeyShiftState |= EFI_SHIFT_STATE_VALID;
  key.KeyState.KeyToggleState = static_cast<UINT8>(key.KeyState.KeyToggleState | toggleState);
  keys.push_back(key);
  std::vector<EFI_KEY_NOTIFY_FUNCTION> matching;
  for (const KeyNotify& notify : keyNotifies) {
    if (NotifyMatches(notify.Key, key)) matching.push_back(notify.Notify);
  }
  const EFI_TPL previous = BootServices()->RaiseTPL(std::max(CurrentTpl(), TPL_CALLBACK));
  for (EFI_KEY_NOTIFY_FUNCTION notify : matching) notify(&key);
  BootServices()->RestoreTPL(previous);
}

void TypeKey(UINT16 scanCode, CHAR16 character, UINT32 shiftState) {
  TypeKey(EFI_KEY_DATA{{scanCode, character}, {shiftState, 0}});
}

void PressKey(UINT16 scanCode, UINT32 shiftState) { TypeKey(scanCode, 0, shiftState); }

void TypeText(std::u16string_view text) {
  for (CHAR16 c : text) TypeKey(SCAN_NULL, c == u'\n' ? CHAR_CARRIAGE_RETURN : c);
}

UINTN PendingKeys() { return keys.size(); }

std::u16string ScreenLine(UINTN row) {
  std::u16string line;
  if (row >= Mode().Rows) return line;
  for (UINTN column = 0; column < Mode().Columns; ++column) {
    if (!At(column, row).Continuation) line += At(column, row).Character;
  }
  return line;
}

std::string ScreenText() {
  std::string text;
  for (UINTN row = 0; row < Mode().Rows; ++row) {
    std::u16string line = ScreenLine(row);
    line.erase(line.find_last_not_of(u' ') + 1);
    for (CHAR16 c : line) {
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | c >> 6);
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | c >> 12);
        text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    text += '\n';
  }
  return text;
}

bool ScreenShows(std::u16string_view text) {
  for (UINTN row = 0; row < Mode().Rows; ++row) {
    if (ScreenLine(row).find(text) != std::u16string::npos) return true;
  }
  return false;
}

UINT8 ScreenAttribute(UINTN column, UINTN row) {
  return column < Mode().Columns && row < Mode().Rows ? At(column, row).Attribute : 0;
}

ScreenSize TextScreenSize() { return {Mode().Columns, Mode().Rows}; }
SIMPLE_TEXT_OUTPUT_MODE TextOutputMode() { return outputMode; }
const std::u16string& ConsoleTranscript() { return transcript; }
EFI_CONSOLE_CONTROL_SCREEN_MODE ConsoleScreenMode() { return screenMode; }

void SetTextMode(UINTN mode) {
  if (EFI_ERROR(SetMode(&output, mode))) throw std::logic_error("the console has no such text mode");
}

namespace detail {

void ResetConsole(bool) {
  outputMode = {static_cast<INT32>(std::size(MODES)), 0, DEFAULT_ATTRIBUTE, 0, 0, 1};
  output = {ResetOutput,  OutputString, TestString,        QueryMode,    SetMode,
            SetAttribute, ClearScreen,  SetCursorPosition, EnableCursor, &outputMode};
  Clear();
  transcript.clear();
  keys.clear();
  keyNotifies.clear();
  toggleState = EFI_TOGGLE_STATE_VALID;
  screenMode = EfiConsoleControlScreenText;
  inputLocked = false;
  input = {ResetInput, ReadKeyStroke, nullptr};
  inputEx = {ResetInputEx, ReadKeyStrokeEx, nullptr, SetState, RegisterKeyNotify, UnregisterKeyNotify};
  detail::CreateEventInternal(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr,
                              &input.WaitForKey);
  detail::CreateEventInternal(EVT_NOTIFY_WAIT, TPL_NOTIFY, WaitForKeyNotify, nullptr, nullptr,
                              &inputEx.WaitForKeyEx);
  detail::MarkInputEvent(input.WaitForKey);
  detail::MarkInputEvent(inputEx.WaitForKeyEx);
  consoleControl = {GetScreenMode, SetScreenMode, LockStdIn};
  outputHandle = inputHandle = controlHandle = nullptr;
  InstallConsoles();
}

}  // namespace detail
}  // namespace host
