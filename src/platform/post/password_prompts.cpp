#include "platform/post/password_prompts.h"

#include "boot/hooks.h"
#include "boot/passwords.h"
#include "boot/post_services.h"
#include "boot/upcalls.h"
#include "generated/foyer_strings.h"
#include "platform/post/date_language.h"
#include "platform/post/message_mode.h"
#include "platform/post/outside_calls.h"
#include "platform/post/post_flow.h"
#include "screen/console.h"
#include "screen/draw.h"
#include "screen/text_screen.h"
#include "support/colors.h"
#include "support/event.h"
#include "support/hii_string.h"
#include "support/print.h"
#include "support/protocol.h"
#include "support/variable.h"
#include "uefi/oem/setup_password.h"
#include "ui/input.h"

namespace {

constexpr VARIABLE_ID PASSWORD_STATUS_VARIABLE{u"BvPasswordStatus",
                                               "D1B4CC2A-C71E-4EFB-BEBF-922756FB216D"_guid};

constexpr UINT64 BOX_WIDTH = 50;
constexpr UINT64 BOX_HEIGHT = 10;
constexpr UINT64 MASK_CELLS = 32;
constexpr UINT64 MESSAGE_CELLS = 46;
constexpr UINT32 MESSAGE_BOX_STYLE = 4;

constexpr EFI_STRING_ID PromptTitle(UINT64 kind) {
  switch (kind) {
    case GUARD_PROMPT_SETUP: return STR_ENTER_SETUP_PASSWORD;
    case GUARD_PROMPT_POWER_ON: return STR_ENTER_POWER_ON_PASSWORD;
    case GUARD_PROMPT_DRIVE: return STR_ENTER_DISKWARD_PASSWORD;
    default: return STR_ENTER_PASSWORD;
  }
}

// The message lines for a Verify result: the entry row's, and the next row's.
struct MESSAGE_LINES {
  EFI_STRING_ID First = INVALID_STRING_ID;
  EFI_STRING_ID Second = INVALID_STRING_ID;
};

constexpr MESSAGE_LINES MessageLines(UINT64 message) {
  switch (message) {
    case GUARD_MESSAGE_OK: return {STR_PASSWORD_OK};
    case GUARD_MESSAGE_WRONG: return {STR_PASSWORD_ICON_WRONG};
    case GUARD_MESSAGE_CHANGED: return {STR_PASSWORD_ICON_CHANGED};
    case GUARD_MESSAGE_NOTICE: return {STR_PASSWORD_ICON_NOTICE};
    case GUARD_MESSAGE_WRONG_WITH_NOTICE: return {STR_PASSWORD_ICON_WRONG, STR_PASSWORD_ICON_LOCKED};
    case GUARD_MESSAGE_MISMATCH: return {STR_PASSWORD_ICON_MISMATCH};
    default: return {};
  }
}

// Waits for one key that is a key, not a change of state.
KEY_CODE_DATA ReadOneKey() {
  for (;;) {
    KEY_CODE_DATA key{};
    if (KEY_CODE_PROTOCOL* keys = LocateKeyCodeInput();
        keys && !EFI_ERROR(keys->ReadKeyCode(keys, &key)) && !IsPartialKey(key)) {
      return key;
    }
    ProgramBootServices->Stall(10'000);
  }
}

void ResetConsoleInput() {
  if (ConIn()) ConIn()->Reset(ConIn(), false);
}

void DrawBoxDate(const PASSWORD_BOX& box) {
  EFI_TIME now{};
  if (EFI_ERROR(ProgramRuntimeServices->GetTime(&now, nullptr))) return;
  const PoolString format = GetOwnPackageString(STR_DATE_FORMAT);
  const UINT64 row = box.Top + BOX_HEIGHT - 2;
  const UINT64 right = box.Left + box.Width - 2;
  const UINT64 start = right - std::min<UINT64>(format.size(), right - box.Left);
  DrawString(start, row, format, WHITE_ON_BLUE);

  const DATE_FIELD_OFFSETS offsets = DateFieldOffsets(ClassifyDateFormat(format));
  DrawString(start + offsets.Day, row, FixedString<3>(u"%02d", now.Day), WHITE_ON_BLUE);
  DrawString(start + offsets.Month, row, FixedString<3>(u"%02d", now.Month), WHITE_ON_BLUE);
  DrawString(start + offsets.Year, row, FixedString<5>(u"%04d", now.Year), WHITE_ON_BLUE);
}

}  // namespace

std::optional<GUARD_DECISION> RunGuardStep(GUARD_CODE code) {
  auto* guard = Locate<PASSWORD_GUARD_PROTOCOL>();
  if (!guard) return std::nullopt;
  PASSWORD_GUARD_INFO info{};
  GUARD_DECISION decision = guard->Check(code, 0, &info);
  if (decision == GUARD_PROMPT_TEXT || decision == GUARD_PROMPT_ALTERNATE) {
    decision = RunPasswordPrompt(decision, code, &info);
  }
  if (decision == GUARD_LOCK) LockSystem();
  return decision;
}

GUARD_DECISION RunPasswordPrompt(GUARD_DECISION decision, GUARD_CODE code, PASSWORD_GUARD_INFO* info) {
  // A hot key pressed with the power on is taken before the prompt covers the screen.
  if (info->PromptKind == GUARD_PROMPT_POWER_ON) PollPostKeysForOneSecond();
  while (decision == GUARD_PROMPT_TEXT || decision == GUARD_PROMPT_ALTERNATE) {
    LeaveLogoScreen();
    decision =
        decision == GUARD_PROMPT_TEXT ? PromptPasswordText(code, info) : PromptPasswordAlternate(code, info);
  }
  return decision;
}

GUARD_DECISION PromptPasswordText(GUARD_CODE code, PASSWORD_GUARD_INFO* info) {
  auto* guard = Locate<PASSWORD_GUARD_PROTOCOL>();
  if (!guard) return GUARD_LOCK;

  SavedScreen saved = SaveScreen();
  ClearTextScreen(GRAY_ON_BLACK);
  SecretString<PASSWORD_CHARACTERS> password;
  const PASSWORD_BOX box = DrawPasswordBox(PromptTitle(info->PromptKind), BOX_WIDTH);

  GUARD_DECISION decision;
  UINT64 row = box.FirstRow;
  do {
    ReadMaskedPassword(password.Text, PASSWORD_CHARACTERS, box.Column, row);
    UINT64 message = ~UINT64{0};
    decision = guard->Verify(code, password.Text, info, &message);
    const MESSAGE_LINES lines = MessageLines(message);
    if (lines.First == INVALID_STRING_ID && decision == GUARD_LOCK) LockSystem();
    DrawPasswordMessage(lines.First, box.Column, row);
    if (lines.Second != INVALID_STRING_ID) DrawPasswordMessage(lines.Second, box.Column, row + 1);

    // However many tries the guard allows, the next entry stays inside the box: when the rows are
    // used up, the box is cleared and the entries start at the top again.
    row += lines.Second != INVALID_STRING_ID ? 2 : 1;
    if (decision == GUARD_TRY_AGAIN && row + 1 > box.LastRow) {
      FillRectangle(box.Column, box.FirstRow, box.Width - 3, box.LastRow - box.FirstRow + 1, WHITE_ON_BLUE);
      MarkRowsDirty(box.FirstRow, box.LastRow);
      FlushScreen();
      row = box.FirstRow;
    }
  } while (decision == GUARD_TRY_AGAIN);

  if (ConOut()) ConOut()->EnableCursor(ConOut(), false);
  password.Clear();
  if (decision == GUARD_GO_ON_ADMIN && saved) {
    RestoreScreen(std::move(saved));
  } else if (ConOut()) {
    ConOut()->SetAttribute(ConOut(), GRAY_ON_BLACK);
  }
  return decision;
}

PASSWORD_BOX DrawPasswordBox(EFI_STRING_ID titleId, UINT64 width) {
  if (ConsoleControl) ConsoleControl->SetMode(ConsoleControl, EfiConsoleControlScreenText);
  UINTN columns = FALLBACK_SCREEN_COLUMNS;
  UINTN rows = FALLBACK_SCREEN_ROWS;
  if (!ConOut() || !ConOut()->Mode ||
      EFI_ERROR(ConOut()->QueryMode(ConOut(), static_cast<UINTN>(ConOut()->Mode->Mode), &columns, &rows))) {
    columns = FALLBACK_SCREEN_COLUMNS;
    rows = FALLBACK_SCREEN_ROWS;
  }
  ScreenColumns = std::min<UINT64>(columns, MAX_SCREEN_COLUMNS);
  ScreenRows = std::min<UINT64>(rows, MAX_SCREEN_ROWS);
  ClearTextScreen(GRAY_ON_BLACK);
  FlushScreen();

  const PoolString title = GetOwnPackageString(titleId);
  PASSWORD_BOX box{};
  box.Width = std::min<UINT64>(std::max<UINT64>(width, DisplayCells(title) + 6), ScreenColumns);
  box.Top = (ScreenRows - std::min<UINT64>(BOX_HEIGHT, ScreenRows)) / 2;
  box.Left = (ScreenColumns - box.Width) / 2;
  box.Column = box.Left + 2;
  box.FirstRow = box.Top + 2;
  box.LastRow = box.Top + BOX_HEIGHT - 3;

  FillRectangle(box.Left, box.Top, box.Width, BOX_HEIGHT, WHITE_ON_BLUE);
  DrawBorder(box.Left, box.Top, box.Width, BOX_HEIGHT);
  DrawString(box.Left + 2, box.Top + 1, title, WHITE_ON_BLUE);
  DrawBoxDate(box);
  MarkRowsDirty(box.Top, box.Top + BOX_HEIGHT - 1);
  FlushScreen();
  return box;
}

EFI_STATUS ReadMaskedPassword(std::span<CHAR16> buffer, UINT64 maxChars, UINT64 column, UINT64 row) {
  maxChars = std::min<UINT64>(maxChars, buffer.size() - 1);
  std::fill(buffer.begin(), buffer.end(), CHAR16{0});
  const bool wasVisible = ConOut() && ConOut()->Mode && ConOut()->Mode->CursorVisible;
  if (ConOut()) {
    ConOut()->SetCursorPosition(ConOut(), column, row);
    ConOut()->EnableCursor(ConOut(), true);
  }

  UINT64 length = 0;
  for (;;) {
    RaisePromptStateSmi(PROMPT_WAITING);
    const KEY_CODE_DATA key = ReadOneKey();
    RaisePromptStateSmi(PROMPT_DONE);

    if (key.ScanCode == 0 && key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      ResetConsoleInput();
      if (ConOut()) ConOut()->EnableCursor(ConOut(), wasVisible);
      return EFI_SUCCESS;
    }
    if (key.ScanCode == SCAN_ESC) {
      ResetConsoleInput();
      Wipe(buffer.data(), buffer.size_bytes());
      return EFI_ABORTED;
    }
    if (key.ScanCode == 0 && key.UnicodeChar == CHAR_BACKSPACE) {
      if (length != 0) buffer[--length] = 0;
    } else if (key.ScanCode == 0 && key.UnicodeChar == 0) {
      InvokeKeyNotHandledHook();
    } else if (key.ScanCode == 0 && length < maxChars) {
      buffer[length++] = key.UnicodeChar;
    }

    CHAR16 mask[MASK_CELLS + 1] = {};
    for (UINT64 cell = 0; cell < MASK_CELLS; ++cell) mask[cell] = cell < length ? u'*' : u' ';
    DrawString(column, row, mask, WHITE_ON_BLUE);
    MarkRowsDirty(row, row);
    FlushScreen();
    if (ConOut()) ConOut()->SetCursorPosition(ConOut(), column + length, row);
  }
}

void DrawPasswordMessage(EFI_STRING_ID id, UINT64 column, UINT64 row) {
  CHAR16 blanks[MASK_CELLS + 1] = {};
  std::fill_n(blanks, MASK_CELLS, u' ');
  DrawString(column, row, blanks, WHITE_ON_BLUE);
  if (id != INVALID_STRING_ID) {
    PoolString text = GetOwnPackageString(id);
    text.Truncate(GetFittingLength(text, MESSAGE_CELLS));
    DrawString(column + 2, row, text, KEEP_CELL_ATTRIBUTE);
  }
  MarkRowsDirty(row, row);
  FlushScreen();
}

GUARD_DECISION PromptPasswordAlternate(GUARD_CODE code, PASSWORD_GUARD_INFO* info) {
  // Without a guard or a keyboard nobody can answer: the machine stays locked.
  auto* guard = Locate<PASSWORD_GUARD_PROTOCOL>();
  if (!guard) return GUARD_LOCK;
  LeaveLogoScreen();

  UINT64 message = 0;
  if (!InAlternatePromptMode()) {
    KEY_CODE_DATA f1{.ScanCode = SCAN_F1};
    return guard->Verify(code, &f1, info, &message);
  }

  KEY_CODE_PROTOCOL* keys = LocateKeyCodeInput();
  const UINT8 bottomLine = POST_MESSAGE_BOTTOM_LINE;
  SetPostMessageMode(nullptr, &bottomLine);
  PrintPostMessageBottom(nullptr, 1);
  if (ConOut()) {
    ConOut()->SetAttribute(ConOut(), EFI_LIGHTGRAY | EFI_BACKGROUND_BLUE);
    ConOut()->SetCursorPosition(ConOut(), 0, ScreenRows - 1);
    ConOut()->OutputString(ConOut(), u" F1 : Boot ");
    ConOut()->SetAttribute(ConOut(), GRAY_ON_BLACK);
  }

  GUARD_DECISION decision = GUARD_LOCK;
  if (ConIn() && keys) {
    decision = GUARD_PROMPT_ALTERNATE;
    RaisePromptStateSmi(PROMPT_WAITING);
    do {
      ProgramBootServices->Stall(50'000);
      KEY_CODE_DATA key{};
      if (EFI_ERROR(keys->ReadKeyCode(keys, &key)) || IsPartialKey(key)) continue;
      decision = guard->Verify(code, &key, info, &message);
      if (decision == GUARD_LOCK) LockSystem();
    } while (decision == GUARD_TRY_AGAIN || decision == GUARD_PROMPT_ALTERNATE);
    RaisePromptStateSmi(PROMPT_DONE);
  }

  PrintPostMessageBottom(u"xxxxxxxxxxxx            ", 0);
  SetPostMessageMode(nullptr, nullptr);
  return decision;
}

void LockSystem() {
  for (;;) {
    if (!ConIn()) {
      ProgramBootServices->Stall(1'000'000);
      continue;
    }
    UINTN index = 0;
    ProgramBootServices->WaitForEvent(1, &ConIn()->WaitForKey, &index);
    EFI_INPUT_KEY key{};
    ConIn()->ReadKeyStroke(ConIn(), &key);
  }
}

bool CheckPowerOnPassword() {
  // The prompt waits for keys, which only the application level may do; the caller's level comes back
  // at the brace.
  ScopedApplicationTpl waitingForKeys;
  if (auto* guard = Locate<PASSWORD_GUARD_PROTOCOL>()) {
    PASSWORD_GUARD_INFO info{};
    GUARD_DECISION decision = guard->Check(GUARD_POWER_ON, 0, &info);
    if (decision == GUARD_PROMPT_TEXT || decision == GUARD_PROMPT_ALTERNATE) {
      decision = RunPasswordPrompt(decision, GUARD_POWER_ON, &info);
    }
    if (decision == GUARD_LOCK) LockSystem();
  }
  return false;
}

EFI_STATUS LockConsoleBeforeBoot() {
  const auto decision = RunGuardStep(GUARD_CONSOLE_LOCK);
  if (!decision) return EFI_NOT_FOUND;
  if (*decision != GUARD_GO_ON_USER) return EFI_SUCCESS;
  auto* console = Locate<EFI_CONSOLE_CONTROL_PROTOCOL>();
  if (!console) return EFI_NOT_FOUND;
  return console->LockStdIn(console, u"");
}

EFI_STATUS WritePasswordStatus() {
  std::array<UINT8, 2> status{};
  if (auto* passwords = Locate<SETUP_PASSWORD_PROTOCOL>()) {
    for (UINT64 index = 0; index < status.size(); ++index) status[index] = passwords->IsInstalled(index) == 1;
  }
  return WriteVariable(PASSWORD_STATUS_VARIABLE, VARIABLE_NV_BS, ElementBytes(status));
}

EFI_STATUS ChangeSetupPassword(UINT64 index, const CHAR16* old, const CHAR16* newPassword) {
  auto* passwords = Locate<SETUP_PASSWORD_PROTOCOL>();
  if (!passwords) return EFI_NOT_FOUND;
  const CHAR16* empty = u"";
  if (!old) old = empty;
  if (!newPassword) newPassword = empty;
  bool done;
  if (passwords->IsInstalled(index)) {
    if (!passwords->Verify(index, old)) return EFI_ACCESS_DENIED;
    done = *newPassword != 0 ? passwords->Change(index, old, newPassword) : passwords->Clear(index, old);
  } else {
    done = passwords->Set(index, newPassword);
  }
  return done ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

void ShowPasswordMismatchError() {
  if (ConOut()) ConOut()->EnableCursor(ConOut(), false);
  const PoolString title = GetOwnPackageString(STR_ERROR);
  const PoolString message = GetOwnPackageString(STR_PASSWORD_MISMATCH);
  UINT8 selection = 0;
  PostServices.ShowMessageBoxEx(title.c_str(), message.c_str(), nullptr, MESSAGE_BOX_STYLE, 0, nullptr, 0,
                                nullptr, 0, &selection, nullptr);
}
